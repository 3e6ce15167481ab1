-- The card database of a site, for SQL Server: run once in the site's database
-- by its owner, e.g.  sqlcmd -S server -d Cards -E -i sqlserver.sql
-- Then make the operators' Windows group a user of the database in the role:
--   CREATE LOGIN [DOMAIN\Operators] FROM WINDOWS;
--   CREATE USER [DOMAIN\Operators] FOR LOGIN [DOMAIN\Operators];
--   ALTER ROLE vesk_desk ADD MEMBER [DOMAIN\Operators];
--
-- vesk_cards: every card line of every desk, as the desk's CSV journal has it.
-- vesk_issued: one row per card number issued (or being written) at the site;
-- its primary key is what keeps one number off two cards, across all desks.

CREATE TABLE vesk_cards (
    event    nvarchar(64)   NOT NULL PRIMARY KEY,  -- the journal line's id, as in the CSV
    [time]   nvarchar(32)   NOT NULL,              -- ISO 8601 with the desk's offset, as in the CSV
    computer nvarchar(255)  NOT NULL,
    [user]   nvarchar(255)  NOT NULL,
    version  nvarchar(32)   NOT NULL,
    action   nvarchar(16)   NOT NULL CHECK (action IN (N'write', N'write-seq', N'read')),
    site     nvarchar(255)  NOT NULL,
    card     nvarchar(255)  NOT NULL,
    expiry   nvarchar(255)  NOT NULL,
    outcome  nvarchar(16)   NOT NULL CHECK (outcome IN (N'ok', N'failed', N'unknown')),
    reply    nvarchar(4000) NOT NULL
);

CREATE TABLE vesk_issued (
    site     nvarchar(3)   NOT NULL,
    card     nvarchar(255) NOT NULL,               -- the card number as written, leading zeros and all
    event    nvarchar(64)  NOT NULL,               -- the journal line of the write that claimed it
    [time]   nvarchar(32)  NOT NULL,
    computer nvarchar(255) NOT NULL,
    [user]   nvarchar(255) NOT NULL,
    state    nvarchar(16)  NOT NULL CHECK (state IN (N'claimed', N'issued', N'unknown')),
    CONSTRAINT vesk_issued_number PRIMARY KEY (site, card)
);

-- The desks: add cards and claims, read the claims, settle their own claims.
-- No desk may change or remove a card line.
CREATE ROLE vesk_desk;
GRANT INSERT ON vesk_cards TO vesk_desk;
GRANT INSERT, SELECT, DELETE ON vesk_issued TO vesk_desk;
GRANT UPDATE (state) ON vesk_issued TO vesk_desk;
