-- Brings the card database of a site made by the first postgresql.sql (tables
-- public.vesk_cards and public.vesk_issued, the desks' role with rights on
-- them) to the present one: the tables move into schema vesk, keep their rows,
-- lose every right the desks had, and gain the new columns and keys; then
-- postgresql.sql makes the routines, roles and rights. Run by the tables'
-- owner, in one transaction, from this folder:
--   psql -d cards -1 -v ON_ERROR_STOP=1 -f postgresql-upgrade.sql
-- Running it again, or on a site made by the present postgresql.sql, changes
-- nothing more.
--
-- Lines stored before the upgrade keep the desk's own time and user in "time"
-- and "user" as well as in desk_time and desk_user: the server did not stamp them.

SET search_path = pg_catalog, pg_temp;

CREATE SCHEMA IF NOT EXISTS vesk;

DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['vesk_cards', 'vesk_issued'] LOOP
        IF pg_catalog.to_regclass('public.' || t) IS NOT NULL AND pg_catalog.to_regclass('vesk.' || t) IS NULL THEN
            EXECUTE pg_catalog.format('REVOKE ALL ON public.%I FROM PUBLIC', t);
            IF EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'vesk_desk') THEN
                EXECUTE pg_catalog.format('REVOKE ALL ON public.%I FROM vesk_desk', t);
            END IF;
            EXECUTE pg_catalog.format('ALTER TABLE public.%I SET SCHEMA vesk', t);
        END IF;
    END LOOP;
END $$;

-- The primary key of a table in schema vesk, by name; NULL when it has none.
CREATE OR REPLACE FUNCTION pg_temp.vesk_primary_key(t text) RETURNS name
LANGUAGE sql STABLE
AS $$
    SELECT c.conname FROM pg_catalog.pg_constraint AS c
    WHERE c.conrelid = pg_catalog.to_regclass('vesk.' || t) AND c.contype = 'p'
$$;

-- A table's column in schema vesk.
CREATE OR REPLACE FUNCTION pg_temp.vesk_has_column(t text, col text) RETURNS boolean
LANGUAGE sql STABLE
AS $$
    SELECT EXISTS (SELECT FROM pg_catalog.pg_attribute AS a
                   WHERE a.attrelid = pg_catalog.to_regclass('vesk.' || t) AND a.attname = col
                     AND NOT a.attisdropped)
$$;

-- Card lines: the journal's time and user beside the server's; keyed by login and event.
DO $$
BEGIN
    IF pg_catalog.to_regclass('vesk.vesk_cards') IS NULL OR pg_temp.vesk_has_column('vesk_cards', 'desk_time') THEN
        RETURN;
    END IF;
    ALTER TABLE vesk.vesk_cards ADD COLUMN desk_time varchar(32), ADD COLUMN desk_user varchar(255);
    UPDATE vesk.vesk_cards SET desk_time = "time", desk_user = "user";
    ALTER TABLE vesk.vesk_cards ALTER COLUMN desk_time SET NOT NULL, ALTER COLUMN desk_user SET NOT NULL;
    IF pg_temp.vesk_primary_key('vesk_cards') IS NOT NULL THEN
        EXECUTE pg_catalog.format('ALTER TABLE vesk.vesk_cards DROP CONSTRAINT %I',
                                  pg_temp.vesk_primary_key('vesk_cards'));
    END IF;
    ALTER TABLE vesk.vesk_cards ADD CONSTRAINT vesk_cards_pkey PRIMARY KEY ("user", event);
END $$;

-- Claims: a row of its own for each, a fourth state; the number's key becomes
-- the index on the live rows that postgresql.sql makes.
DO $$
BEGIN
    IF pg_catalog.to_regclass('vesk.vesk_issued') IS NULL OR pg_temp.vesk_has_column('vesk_issued', 'id') THEN
        RETURN;
    END IF;
    IF pg_temp.vesk_primary_key('vesk_issued') IS NOT NULL THEN
        EXECUTE pg_catalog.format('ALTER TABLE vesk.vesk_issued DROP CONSTRAINT %I',
                                  pg_temp.vesk_primary_key('vesk_issued'));
    END IF;
    ALTER TABLE vesk.vesk_issued ADD COLUMN id bigserial NOT NULL;
    ALTER TABLE vesk.vesk_issued ADD CONSTRAINT vesk_issued_pkey PRIMARY KEY (id);
    ALTER TABLE vesk.vesk_issued DROP CONSTRAINT IF EXISTS vesk_issued_state_check;
    ALTER TABLE vesk.vesk_issued ADD CONSTRAINT vesk_issued_state_check
        CHECK (state IN ('claimed', 'issued', 'unknown', 'released'));
END $$;

\ir postgresql.sql
