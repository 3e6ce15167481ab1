# Builds what running the program by hand needs: the simulator (native) and
# Vesk.exe, VeskPass.exe, VeskCard.exe and wintool.exe (x86_64). Sourced, not executed.
build_for_running() {  # ROOT BUILD_DIR
  "$1/scripts/setup"
  cmake -S "$1" -B "$2/native" -G Ninja >/dev/null
  ninja -C "$2/native" cardsim
  cmake -S "$1" -B "$2/win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-x86_64.cmake" \
    -DVESK_CARDSIM="$2/native/tools/cardsim/cardsim" >/dev/null
  ninja -C "$2/win64" Vesk VeskPass VeskCard wintool
}
