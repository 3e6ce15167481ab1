-- The card database of a site, for PostgreSQL: run once in the site's database
-- by its owner, e.g.  psql -d cards -f postgresql.sql
-- Then grant the desks' role to the operators' accounts (or their group):
--   GRANT vesk_desk TO "DOMAIN\operators";   -- with Kerberos/SSPI logins
--
-- vesk_cards: every card line of every desk, as the desk's CSV journal has it.
-- vesk_issued: one row per card number issued (or being written) at the site;
-- its primary key is what keeps one number off two cards, across all desks.

CREATE TABLE vesk_cards (
    event    varchar(64)  PRIMARY KEY,   -- the journal line's id, as in the CSV
    "time"   varchar(32)  NOT NULL,      -- ISO 8601 with the desk's offset, as in the CSV
    computer varchar(255) NOT NULL,
    "user"   varchar(255) NOT NULL,
    version  varchar(32)  NOT NULL,
    action   varchar(16)  NOT NULL CHECK (action IN ('write', 'write-seq', 'read')),
    site     varchar(255) NOT NULL,
    card     varchar(255) NOT NULL,
    expiry   varchar(255) NOT NULL,
    outcome  varchar(16)  NOT NULL CHECK (outcome IN ('ok', 'failed', 'unknown')),
    reply    varchar(4096) NOT NULL
);

CREATE TABLE vesk_issued (
    site     varchar(3)   NOT NULL,
    card     varchar(255) NOT NULL,      -- the card number as written, leading zeros and all
    event    varchar(64)  NOT NULL,      -- the journal line of the write that claimed it
    "time"   varchar(32)  NOT NULL,
    computer varchar(255) NOT NULL,
    "user"   varchar(255) NOT NULL,
    state    varchar(16)  NOT NULL CHECK (state IN ('claimed', 'issued', 'unknown')),
    PRIMARY KEY (site, card)
);

-- The desks: add cards and claims, read the claims, settle their own claims.
-- No desk may change or remove a card line.
-- Roles belong to the whole server: a second database of the site may have made it.
DO $$ BEGIN
    CREATE ROLE vesk_desk NOLOGIN;
EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
END $$;
GRANT INSERT ON vesk_cards TO vesk_desk;
GRANT INSERT, SELECT, DELETE ON vesk_issued TO vesk_desk;
GRANT UPDATE (state) ON vesk_issued TO vesk_desk;
