# Shared helpers for running our Win32 programs under Wine: one prefix per build
# tree, one Xvfb and one warm wineserver per session. Sourced, not executed.

# shellcheck source=carddb.sh
source "$(dirname "${BASH_SOURCE[0]}")/carddb.sh"

WINE64=/usr/lib/wine/wine64
WINESERVER64=/usr/lib/wine/wineserver64

# The COM ports that the Wine tests and the demo use, and the links they point at.
# COM5<->COM6 and COM11<->COM12 are null-modem pairs made by socat (COM11 is there
# because numbers above 9 open only through their device path); COM9 points at a
# link that never exists (a port that opens but cannot be configured). COM1 and
# COM3 are where cardsim makes its link: COM1 the default port, COM3 a site's own.
# COM13 is the line that hangs up: socat makes a pty for it afresh for every TCP
# connection to 127.0.0.1:VESK_HANGUP_PORT, whose far end is the test's device,
# and hangs the pty up (closes its master) when that connection ends. A
# null-modem pair cannot hang up: its socat holds both ends for the session.
VESK_PORT_PAIRS=("COM5 COM6" "COM11 COM12")
VESK_DEAD_PORT=COM9
VESK_SIM_PORTS=(COM1 COM3)
VESK_HANGUP_LINE=COM13

wine_env() {  # BUILD_DIR
  local build
  build=$(cd "$1" && pwd)
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  export VESK_PORTS_DIR="$build/ports"
  export VESK_WINE_LOG="$build/wine.log"
}

port_link() { echo "$VESK_PORTS_DIR/$(echo "$1" | tr 'A-Z' 'a-z')"; }

# Picks a free X display number.
free_display() {
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}

wine_prefix_init() {
  mkdir -p "$VESK_PORTS_DIR"
  if [ ! -f "$WINEPREFIX/.vesk-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$WINE64" wineboot --init </dev/null >>"$VESK_WINE_LOG" 2>&1
    "$WINESERVER64" -w
    touch "$WINEPREFIX/.vesk-ready"
  fi
  # Ports must be declared before the session starts; Wine reads them at start.
  local regfile="$VESK_PORTS_DIR/ports.reg" pair a b
  {
    echo "REGEDIT4"
    echo
    echo "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]"
    for pair in "${VESK_PORT_PAIRS[@]}" "${VESK_SIM_PORTS[@]}" "$VESK_DEAD_PORT" "$VESK_HANGUP_LINE"; do
      for a in $pair; do
        echo "\"$a\"=\"$(port_link "$a")\""
      done
    done
    echo
    echo "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]"
    echo "\"Managed\"=\"N\""
    echo "\"Decorated\"=\"Y\""
  } >"$regfile"
  "$WINE64" regedit /S "$(winepath_of "$regfile")" </dev/null >>"$VESK_WINE_LOG" 2>&1
  "$WINESERVER64" -w
}

winepath_of() { echo "Z:$(echo "$1" | tr '/' '\\')"; }

# Starts socat null-modem pairs; their pids go to ports/socat.pids.
null_modems_start() {
  local pair a b
  for pair in "${VESK_PORT_PAIRS[@]}"; do
    read -r a b <<<"$pair"
    rm -f "$(port_link "$a")" "$(port_link "$b")"
    socat "pty,raw,echo=0,link=$(port_link "$a")" "pty,raw,echo=0,link=$(port_link "$b")" \
      </dev/null >>"$VESK_WINE_LOG" 2>&1 &
    echo $! >>"$VESK_PORTS_DIR/socat.pids"
  done
  for pair in "${VESK_PORT_PAIRS[@]}"; do
    for a in $pair; do
      local i=0
      while [ ! -e "$(port_link "$a")" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    done
  done
}

# Starts the socat behind the line that hangs up, on a free port of the loopback
# (sessions of other build trees may run beside this one: a port another holds
# makes socat end at once, and the next try takes another); its pid goes to
# ports/socat.pids and its port to VESK_HANGUP_PORT. -t 0: the pty hangs up as
# soon as the connection ends. max-children=1: the next connection is taken only
# once the child of the last one has removed its link, which would otherwise
# remove the link that the next child has just made.
hangup_line_start() {
  local port pid
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    socat -t 0 "tcp-listen:$port,bind=127.0.0.1,reuseaddr,fork,max-children=1" \
      "pty,raw,echo=0,link=$(port_link "$VESK_HANGUP_LINE")" </dev/null >>"$VESK_WINE_LOG" 2>&1 &
    pid=$!
    sleep 0.2
    if kill -0 "$pid" 2>/dev/null; then
      echo "$pid" >>"$VESK_PORTS_DIR/socat.pids"
      export VESK_HANGUP_PORT=$port
      return 0
    fi
  done
  echo "wine session: the line that hangs up could not listen" >&2
  return 1
}

# Starts Xvfb (unless a display is given in VESK_DISPLAY) and a warm wineserver.
# Writes BUILD/wine.env for the test launcher.
wine_session_start() {  # BUILD_DIR
  wine_env "$1"
  wine_session_stop "$1" 2>/dev/null || true
  wine_prefix_init
  local display
  if [ -n "${VESK_DISPLAY:-}" ]; then
    display=$VESK_DISPLAY
  else
    local n
    n=$(free_display)
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >>"$VESK_WINE_LOG" 2>&1 &
    echo $! >"$VESK_PORTS_DIR/xvfb.pid"
    display=":$n"
    local i=0
    while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  fi
  export DISPLAY=$display
  null_modems_start
  hangup_line_start
  carddb_start "$1"
  "$WINESERVER64" -p </dev/null >>"$VESK_WINE_LOG" 2>&1
  "$WINE64" wineboot </dev/null >>"$VESK_WINE_LOG" 2>&1
  local var
  for var in WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH DISPLAY VESK_PORTS_DIR VESK_HANGUP_PORT ODBCSYSINI \
    VESK_CARDDB_PORT; do
    printf 'export %s=%q\n' "$var" "${!var}"
  done >"$(cd "$1" && pwd)/wine.env"
}

wine_session_stop() {  # BUILD_DIR
  wine_env "$1"
  if [ -d "$WINEPREFIX" ]; then
    "$WINESERVER64" -k </dev/null >>"$VESK_WINE_LOG" 2>&1 || true
    "$WINESERVER64" -w </dev/null >>"$VESK_WINE_LOG" 2>&1 || true
  fi
  local f pid
  for f in "$VESK_PORTS_DIR/socat.pids" "$VESK_PORTS_DIR/xvfb.pid"; do
    [ -f "$f" ] || continue
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$f"
    while read -r pid; do
      local i=0
      while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    done <"$f"
    rm -f "$f"
  done
  carddb_stop "$1"
  rm -f "$(cd "$1" && pwd)/wine.env"
}
