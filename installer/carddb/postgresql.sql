-- The card database of a site, for PostgreSQL: run in the site's database by
-- the role that is to own it (not a desk's login), in one transaction, e.g.
--   psql -d cards -1 -v ON_ERROR_STOP=1 -f postgresql.sql
-- It makes what is missing and leaves what is there; postgresql-upgrade.sql
-- runs it too. Then grant the roles:
--   GRANT vesk_desk TO "DOMAIN\operators";    -- the desks' logins (or their group)
--   GRANT vesk_admin TO "DOMAIN\cardadmins";  -- who may read the tables and clear a claim
--
-- The server keeps the rules, not the desk: any operator's login reaches the
-- database with any SQL client. The desks' role has no right on the tables; it
-- may only call the routines of schema vesk, which run as the owner, stamp the
-- server's time and the caller's login on every row, and touch only the
-- caller's own rows. Every name is qualified and each routine's search_path is
-- pg_catalog then pg_temp: nothing another login creates can stand in for a
-- table, a function or an operator.

SET search_path = pg_catalog, pg_temp;

-- Roles belong to the whole server: a second database of the site may have
-- made them, or the server's administrator (then the owner needs no CREATEROLE).
DO $$
DECLARE
    r text;
BEGIN
    FOREACH r IN ARRAY ARRAY['vesk_desk', 'vesk_admin'] LOOP
        IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = r) THEN
            BEGIN
                EXECUTE pg_catalog.format('CREATE ROLE %I NOLOGIN', r);
            EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
            END;
        END IF;
    END LOOP;
END $$;

REVOKE CREATE ON SCHEMA public FROM PUBLIC;
CREATE SCHEMA IF NOT EXISTS vesk;
REVOKE ALL ON SCHEMA vesk FROM PUBLIC;
GRANT USAGE ON SCHEMA vesk TO vesk_desk, vesk_admin;
-- Routines are callable by everyone unless told otherwise: not here.
ALTER DEFAULT PRIVILEGES IN SCHEMA vesk REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;

-- Every card line of every desk. "time" and "user" are the server's clock and
-- the login that stored the line; desk_time and desk_user are as the desk's CSV
-- journal has them. Keyed by login and event: no login can take another's event.
CREATE TABLE IF NOT EXISTS vesk.vesk_cards (
    event     varchar(64)   NOT NULL,   -- the journal line's id, as in the CSV
    "time"    varchar(32)   NOT NULL,   -- the server's, UTC: YYYY-MM-DDTHH:MI:SSZ
    computer  varchar(255)  NOT NULL,   -- as the desk says
    "user"    varchar(255)  NOT NULL,   -- the login (session_user)
    version   varchar(32)   NOT NULL,
    action    varchar(16)   NOT NULL CONSTRAINT vesk_cards_action_check
                                     CHECK (action IN ('write', 'write-seq', 'read')),
    site      varchar(255)  NOT NULL,
    card      varchar(255)  NOT NULL,
    expiry    varchar(255)  NOT NULL,
    outcome   varchar(16)   NOT NULL CONSTRAINT vesk_cards_outcome_check
                                     CHECK (outcome IN ('ok', 'failed', 'unknown')),
    reply     varchar(4096) NOT NULL,
    desk_time varchar(32)   NOT NULL,   -- ISO 8601 with the desk's offset, as in the CSV
    desk_user varchar(255)  NOT NULL,   -- DOMAIN\user, as in the CSV
    CONSTRAINT vesk_cards_pkey PRIMARY KEY ("user", event)
);

-- One row per claim of a card number. At most one row that is not 'released'
-- per number, across all desks: that index is what keeps one number off two
-- cards. A released claim keeps its row.
CREATE TABLE IF NOT EXISTS vesk.vesk_issued (
    id       bigserial     NOT NULL CONSTRAINT vesk_issued_pkey PRIMARY KEY,
    site     varchar(3)    NOT NULL,
    card     varchar(255)  NOT NULL,    -- the card number as written, leading zeros and all
    event    varchar(64)   NOT NULL,    -- the journal line of the write that claimed it
    "time"   varchar(32)   NOT NULL,    -- the server's, UTC
    computer varchar(255)  NOT NULL,    -- as the desk says
    "user"   varchar(255)  NOT NULL,    -- the login that claimed it
    state    varchar(16)   NOT NULL CONSTRAINT vesk_issued_state_check
                                    CHECK (state IN ('claimed', 'issued', 'unknown', 'released'))
);
CREATE UNIQUE INDEX IF NOT EXISTS vesk_issued_live ON vesk.vesk_issued (site, card) WHERE state <> 'released';
-- open_claims and settle_claim look rows up by their login.
CREATE INDEX IF NOT EXISTS vesk_issued_by_user ON vesk.vesk_issued ("user", state);

-- The server's clock as the rows have it. Not granted: the routines call it as the owner.
CREATE OR REPLACE FUNCTION vesk.server_time() RETURNS varchar
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp
AS $$ SELECT pg_catalog.to_char(pg_catalog.now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')::varchar $$;

-- Claims a number for a write: 'claimed' with the new row; the desk's own claim
-- of that event (its reply was lost, it asks again) is 'claimed' too; else
-- 'held' with the row that holds the number, and nothing changes.
CREATE OR REPLACE FUNCTION vesk.claim_number(p_site varchar, p_card varchar, p_event varchar, p_computer varchar)
RETURNS TABLE (outcome varchar, event varchar, "time" varchar, computer varchar, "user" varchar, state varchar)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '3s'
AS $$
#variable_conflict use_column
DECLARE
    holder vesk.vesk_issued%ROWTYPE;
BEGIN
    -- A holder that lets go between the refused insert and the look-up frees
    -- the number: the next round takes it.
    FOR round IN 1..3 LOOP
        INSERT INTO vesk.vesk_issued AS i (site, card, event, "time", computer, "user", state)
        VALUES (p_site, p_card, p_event, vesk.server_time(), p_computer, SESSION_USER, 'claimed')
        ON CONFLICT (site, card) WHERE state <> 'released' DO NOTHING
        RETURNING i.* INTO holder;
        IF FOUND THEN
            RETURN QUERY SELECT 'claimed'::varchar, holder.event, holder."time", holder.computer, holder."user",
                                holder.state;
            RETURN;
        END IF;
        SELECT i.* INTO holder FROM vesk.vesk_issued AS i
        WHERE i.site = p_site AND i.card = p_card AND i.state <> 'released';
        IF FOUND THEN
            RETURN QUERY SELECT CASE WHEN holder.event = p_event AND holder."user" = SESSION_USER
                                          AND holder.state = 'claimed'
                                     THEN 'claimed' ELSE 'held' END::varchar,
                                holder.event, holder."time", holder.computer, holder."user", holder.state;
            RETURN;
        END IF;
    END LOOP;
    RAISE EXCEPTION 'the claim of % of site % went back and forth', p_card, p_site USING ERRCODE = '40001';
END $$;

-- Settles the caller's claim of that event: 'settled', or 'changed' when it is
-- not the caller's open claim (an administrator changed it, or it is another
-- login's). Asked again after a lost reply, a claim already in that state is
-- 'settled'.
CREATE OR REPLACE FUNCTION vesk.settle_claim(p_site varchar, p_card varchar, p_event varchar, p_state varchar)
RETURNS TABLE (outcome varchar)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '3s'
AS $$
BEGIN
    IF p_state IS NULL OR p_state NOT IN ('issued', 'released', 'unknown') THEN
        RAISE EXCEPTION 'a claim is settled as issued, released or unknown, not %', p_state USING ERRCODE = '22023';
    END IF;
    UPDATE vesk.vesk_issued AS i SET state = p_state
    WHERE i.site = p_site AND i.card = p_card AND i.event = p_event AND i."user" = SESSION_USER
      AND i.state = 'claimed';
    IF FOUND OR EXISTS (SELECT FROM vesk.vesk_issued AS i
                        WHERE i.site = p_site AND i.card = p_card AND i.event = p_event
                          AND i."user" = SESSION_USER AND i.state = p_state) THEN
        RETURN QUERY SELECT 'settled'::varchar;
    ELSE
        RETURN QUERY SELECT 'changed'::varchar;
    END IF;
END $$;

-- Adds a card line under the caller's login: 'added'; 'same' when the login
-- has this very line under the event (a retry); 'refused' when it has another
-- line under it (nothing changes).
CREATE OR REPLACE FUNCTION vesk.add_card_line(p_event varchar, p_desk_time varchar, p_computer varchar,
                                              p_desk_user varchar, p_version varchar, p_action varchar,
                                              p_site varchar, p_card varchar, p_expiry varchar,
                                              p_outcome varchar, p_reply varchar)
RETURNS TABLE (outcome varchar)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '3s'
AS $$
#variable_conflict use_column
DECLARE
    stored vesk.vesk_cards%ROWTYPE;
BEGIN
    INSERT INTO vesk.vesk_cards AS c (event, "time", computer, "user", version, action, site, card, expiry,
                                      outcome, reply, desk_time, desk_user)
    VALUES (p_event, vesk.server_time(), p_computer, SESSION_USER, p_version, p_action, p_site, p_card,
            p_expiry, p_outcome, p_reply, p_desk_time, p_desk_user)
    ON CONFLICT ("user", event) DO NOTHING;
    IF FOUND THEN
        RETURN QUERY SELECT 'added'::varchar;
        RETURN;
    END IF;
    SELECT c.* INTO stored FROM vesk.vesk_cards AS c WHERE c."user" = SESSION_USER AND c.event = p_event;
    RETURN QUERY SELECT CASE WHEN (stored.desk_time, stored.computer, stored.desk_user, stored.version,
                                   stored.action, stored.site, stored.card, stored.expiry, stored.outcome,
                                   stored.reply)
                                  IS NOT DISTINCT FROM
                                  (p_desk_time, p_computer, p_desk_user, p_version, p_action, p_site, p_card,
                                   p_expiry, p_outcome, p_reply)
                             THEN 'same' ELSE 'refused' END::varchar;
END $$;

-- The caller's claims from that computer that are still open: what an earlier
-- run of the desk left to settle.
CREATE OR REPLACE FUNCTION vesk.open_claims(p_computer varchar)
RETURNS TABLE (event varchar, site varchar, card varchar)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET lock_timeout = '3s'
AS $$
    SELECT i.event, i.site, i.card FROM vesk.vesk_issued AS i
    WHERE i."user" = SESSION_USER AND i.computer = p_computer AND i.state = 'claimed'
    ORDER BY i.id
$$;

REVOKE ALL ON ALL TABLES IN SCHEMA vesk FROM PUBLIC, vesk_desk;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA vesk FROM PUBLIC, vesk_desk;
REVOKE ALL ON FUNCTION vesk.server_time() FROM PUBLIC;
REVOKE ALL ON FUNCTION vesk.claim_number(varchar, varchar, varchar, varchar) FROM PUBLIC;
REVOKE ALL ON FUNCTION vesk.settle_claim(varchar, varchar, varchar, varchar) FROM PUBLIC;
REVOKE ALL ON FUNCTION vesk.add_card_line(varchar, varchar, varchar, varchar, varchar, varchar, varchar, varchar,
                                          varchar, varchar, varchar) FROM PUBLIC;
REVOKE ALL ON FUNCTION vesk.open_claims(varchar) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vesk.claim_number(varchar, varchar, varchar, varchar) TO vesk_desk;
GRANT EXECUTE ON FUNCTION vesk.settle_claim(varchar, varchar, varchar, varchar) TO vesk_desk;
GRANT EXECUTE ON FUNCTION vesk.add_card_line(varchar, varchar, varchar, varchar, varchar, varchar, varchar, varchar,
                                             varchar, varchar, varchar) TO vesk_desk;
GRANT EXECUTE ON FUNCTION vesk.open_claims(varchar) TO vesk_desk;

-- Administrators read both tables and clear a claim left 'unknown' once the
-- card has been read:
--   UPDATE vesk.vesk_issued SET state = 'issued' WHERE site = '123' AND card = '0150' AND state = 'unknown';
-- ('released' when the card does not hold the number). No one but the owner
-- changes a card line.
GRANT SELECT ON vesk.vesk_cards, vesk.vesk_issued TO vesk_admin;
GRANT UPDATE, DELETE ON vesk.vesk_issued TO vesk_admin;
