-- The card database of a site, for SQL Server 2016 SP1 or later: run in the
-- site's database by its owner (a member of db_owner, not a desk's login), e.g.
--   sqlcmd -b -S db1 -d Cards -E -i sqlserver.sql
-- It makes what is missing and leaves what is there; sqlserver-upgrade.sql
-- runs it too. A database that still has the first script's tables in dbo is
-- refused: run sqlserver-upgrade.sql there. Then make the operators' and the
-- administrators' Windows groups users of the database in the roles:
--   CREATE LOGIN [DOMAIN\Operators] FROM WINDOWS;
--   CREATE USER [DOMAIN\Operators] FOR LOGIN [DOMAIN\Operators];
--   ALTER ROLE vesk_desk ADD MEMBER [DOMAIN\Operators];
--   (the same with [DOMAIN\CardAdmins] and vesk_admin)
--
-- The server keeps the rules, not the desk: any operator's login reaches the
-- database with any SQL client. The desks' role has no right on the tables; it
-- may only run the procedures of schema vesk. Tables and procedures belong to
-- the schema's owner, dbo, so the procedures reach the tables by ownership
-- chaining (no dynamic SQL in them, which would break the chain). They stamp
-- the server's time and the caller's login on every row and touch only the
-- caller's own rows.

-- Procedures keep the QUOTED_IDENTIFIER and ANSI_NULLS they were made with, and
-- a filtered index may only be made, and its table only changed, with these
-- on; sqlcmd starts with QUOTED_IDENTIFIER off.
SET QUOTED_IDENTIFIER ON;
SET ANSI_NULLS ON;
SET ANSI_PADDING ON;
SET ANSI_WARNINGS ON;
SET ARITHABORT ON;
SET CONCAT_NULL_YIELDS_NULL ON;
SET NUMERIC_ROUNDABORT OFF;
SET NOCOUNT ON;
-- All or nothing: an error rolls everything back (with sqlcmd -b it also stops).
SET XACT_ABORT ON;
BEGIN TRANSACTION;
GO

IF OBJECT_ID(N'dbo.vesk_cards', N'U') IS NOT NULL OR OBJECT_ID(N'dbo.vesk_issued', N'U') IS NOT NULL
BEGIN
    RAISERROR (N'This database has the tables of the first sqlserver.sql in dbo: run sqlserver-upgrade.sql.', 16, 1);
    -- Without sqlcmd -b the batches below would still run: only compile them.
    SET NOEXEC ON;
END;
GO

IF DATABASE_PRINCIPAL_ID(N'vesk_desk') IS NULL
    CREATE ROLE vesk_desk AUTHORIZATION dbo;
IF DATABASE_PRINCIPAL_ID(N'vesk_admin') IS NULL
    CREATE ROLE vesk_admin AUTHORIZATION dbo;
IF SCHEMA_ID(N'vesk') IS NULL
    EXEC sys.sp_executesql N'CREATE SCHEMA vesk AUTHORIZATION dbo';  -- CREATE SCHEMA must open a batch
GO

-- Every card line of every desk. [time] and [user] are the server's clock and
-- the login that stored the line; desk_time and desk_user are as the desk's CSV
-- journal has them. Keyed by login and event: no login can take another's event.
IF OBJECT_ID(N'vesk.vesk_cards', N'U') IS NULL
CREATE TABLE vesk.vesk_cards (
    event     nvarchar(64)   NOT NULL,   -- the journal line's id, as in the CSV
    [time]    nvarchar(32)   NOT NULL,   -- the server's, UTC: YYYY-MM-DDTHH:MI:SSZ
    computer  nvarchar(255)  NOT NULL,   -- as the desk says
    [user]    nvarchar(255)  NOT NULL,   -- the login (ORIGINAL_LOGIN())
    version   nvarchar(32)   NOT NULL,
    action    nvarchar(16)   NOT NULL CONSTRAINT vesk_cards_action_check
                                      CHECK (action IN (N'write', N'write-seq', N'read')),
    site      nvarchar(255)  NOT NULL,
    card      nvarchar(255)  NOT NULL,
    expiry    nvarchar(255)  NOT NULL,
    outcome   nvarchar(16)   NOT NULL CONSTRAINT vesk_cards_outcome_check
                                      CHECK (outcome IN (N'ok', N'failed', N'unknown')),
    reply     nvarchar(4000) NOT NULL,
    desk_time nvarchar(32)   NOT NULL,   -- ISO 8601 with the desk's offset, as in the CSV
    desk_user nvarchar(255)  NOT NULL,   -- DOMAIN\user, as in the CSV
    CONSTRAINT vesk_cards_pkey PRIMARY KEY ([user], event)
);
GO

-- One row per claim of a card number. At most one row that is not 'released'
-- per number, across all desks: that index is what keeps one number off two
-- cards. A released claim keeps its row.
IF OBJECT_ID(N'vesk.vesk_issued', N'U') IS NULL
CREATE TABLE vesk.vesk_issued (
    id       bigint IDENTITY(1, 1) NOT NULL CONSTRAINT vesk_issued_pkey PRIMARY KEY,
    site     nvarchar(3)   NOT NULL,
    card     nvarchar(255) NOT NULL,    -- the card number as written, leading zeros and all
    event    nvarchar(64)  NOT NULL,    -- the journal line of the write that claimed it
    [time]   nvarchar(32)  NOT NULL,    -- the server's, UTC
    computer nvarchar(255) NOT NULL,    -- as the desk says
    [user]   nvarchar(255) NOT NULL,    -- the login that claimed it
    state    nvarchar(16)  NOT NULL CONSTRAINT vesk_issued_state_check
                                    CHECK (state IN (N'claimed', N'issued', N'unknown', N'released'))
);
GO

IF INDEXPROPERTY(OBJECT_ID(N'vesk.vesk_issued'), N'vesk_issued_live', N'IndexID') IS NULL
    CREATE UNIQUE INDEX vesk_issued_live ON vesk.vesk_issued (site, card) WHERE state <> N'released';
-- open_claims and settle_claim look rows up by their login.
IF INDEXPROPERTY(OBJECT_ID(N'vesk.vesk_issued'), N'vesk_issued_by_user', N'IndexID') IS NULL
    CREATE INDEX vesk_issued_by_user ON vesk.vesk_issued ([user], state);
-- The chain holds only while one owner, dbo, has the schema and everything in
-- it: an owner set on a table of its own would break it.
ALTER AUTHORIZATION ON SCHEMA::vesk TO dbo;
ALTER AUTHORIZATION ON OBJECT::vesk.vesk_cards TO SCHEMA OWNER;
ALTER AUTHORIZATION ON OBJECT::vesk.vesk_issued TO SCHEMA OWNER;
GO

-- The server's clock as the rows have it, to the second. Not granted: the
-- procedures call it through the chain.
CREATE OR ALTER FUNCTION vesk.server_time() RETURNS nvarchar(32)
AS
BEGIN
    RETURN LEFT(CONVERT(nvarchar(33), SYSUTCDATETIME(), 126), 19) + N'Z';
END;
GO

-- Parameters are 4000 characters wide, wider than every column but reply's:
-- SQL Server cuts a parameter to its declared length without a word, and a
-- card number cut to fit would claim another number. Too long for its column,
-- a value fails instead.

-- Claims a number for a write: 'claimed' with the new row; the desk's own claim
-- of that event (its reply was lost, it asks again) is 'claimed' too; else
-- 'held' with the row that holds the number, and nothing changes.
CREATE OR ALTER PROCEDURE vesk.claim_number
    @site nvarchar(4000), @card nvarchar(4000), @event nvarchar(4000), @computer nvarchar(4000)
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    SET LOCK_TIMEOUT 3000;  -- a desk that keeps its own transaction open stalls others 3 s at most
    DECLARE @login nvarchar(255) = ORIGINAL_LOGIN();
    DECLARE @round int = 0;
    DECLARE @h_event nvarchar(64), @h_time nvarchar(32), @h_computer nvarchar(255), @h_user nvarchar(255),
            @h_state nvarchar(16);
    -- A holder that lets go between the refused insert and the look-up frees
    -- the number: the next round takes it.
    WHILE @h_state IS NULL AND @round < 3
    BEGIN
        SET @round += 1;
        BEGIN TRY
            INSERT INTO vesk.vesk_issued (site, card, event, [time], computer, [user], state)
            VALUES (@site, @card, @event, vesk.server_time(), @computer, @login, N'claimed');
            SELECT @h_event = i.event, @h_time = i.[time], @h_computer = i.computer, @h_user = i.[user],
                   @h_state = i.state
            FROM vesk.vesk_issued AS i
            WHERE i.id = SCOPE_IDENTITY();
        END TRY
        BEGIN CATCH
            -- 2601 (2627 from a unique constraint): the number has a live row.
            -- Anything else, or a caller's transaction that the error doomed,
            -- goes back to the caller.
            IF ERROR_NUMBER() NOT IN (2601, 2627) OR XACT_STATE() <> 0
                THROW;
            SELECT @h_event = i.event, @h_time = i.[time], @h_computer = i.computer, @h_user = i.[user],
                   @h_state = i.state
            FROM vesk.vesk_issued AS i
            WHERE i.site = @site AND i.card = @card AND i.state <> N'released';
        END CATCH;
    END;
    IF @h_state IS NULL
        THROW 50001, N'The claim of that number went back and forth three times.', 1;
    SELECT CASE WHEN @h_event = @event AND @h_user = @login AND @h_state = N'claimed'
                THEN N'claimed' ELSE N'held' END AS outcome,
           @h_event AS event, @h_time AS [time], @h_computer AS computer, @h_user AS [user], @h_state AS state;
END;
GO

-- Settles the caller's claim of that event: 'settled', or 'changed' when it is
-- not the caller's open claim (an administrator changed it, or it is another
-- login's). Asked again after a lost reply, a claim already in that state is
-- 'settled'.
CREATE OR ALTER PROCEDURE vesk.settle_claim
    @site nvarchar(4000), @card nvarchar(4000), @event nvarchar(4000), @state nvarchar(4000)
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    SET LOCK_TIMEOUT 3000;
    DECLARE @login nvarchar(255) = ORIGINAL_LOGIN();
    -- Stored as these very words, whatever the collation lets through.
    DECLARE @settled nvarchar(16) = CASE @state WHEN N'issued' THEN N'issued'
                                                WHEN N'released' THEN N'released'
                                                WHEN N'unknown' THEN N'unknown' END;
    DECLARE @outcome nvarchar(16) = N'changed';
    IF @settled IS NULL
        THROW 50002, N'A claim is settled as issued, released or unknown.', 1;
    UPDATE vesk.vesk_issued SET state = @settled
    WHERE site = @site AND card = @card AND event = @event AND [user] = @login AND state = N'claimed';
    IF @@ROWCOUNT > 0
       OR EXISTS (SELECT 1 FROM vesk.vesk_issued
                  WHERE site = @site AND card = @card AND event = @event AND [user] = @login
                    AND state = @settled)
        SET @outcome = N'settled';
    SELECT @outcome AS outcome;
END;
GO

-- Adds a card line under the caller's login: 'added'; 'same' when the login
-- has this very line under the event (a retry); 'refused' when it has another
-- line under it (nothing changes).
CREATE OR ALTER PROCEDURE vesk.add_card_line
    @event nvarchar(4000), @desk_time nvarchar(4000), @computer nvarchar(4000), @desk_user nvarchar(4000),
    @version nvarchar(4000), @action nvarchar(4000), @site nvarchar(4000), @card nvarchar(4000),
    @expiry nvarchar(4000), @outcome nvarchar(4000), @reply nvarchar(4000)
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    SET LOCK_TIMEOUT 3000;
    DECLARE @login nvarchar(255) = ORIGINAL_LOGIN();
    DECLARE @result nvarchar(16);
    BEGIN TRY
        INSERT INTO vesk.vesk_cards (event, [time], computer, [user], version, action, site, card, expiry,
                                     outcome, reply, desk_time, desk_user)
        VALUES (@event, vesk.server_time(), @computer, @login, @version, @action, @site, @card, @expiry,
                @outcome, @reply, @desk_time, @desk_user);
        SET @result = N'added';
    END TRY
    BEGIN CATCH
        -- 2627: the login has a line under that event already; compare below.
        IF ERROR_NUMBER() <> 2627 OR XACT_STATE() <> 0
            THROW;
    END CATCH;
    -- INTERSECT matches NULLs as equal; the binary collation tells case apart.
    IF @result IS NULL
        SET @result = CASE WHEN EXISTS (
                               SELECT c.desk_time COLLATE Latin1_General_BIN2, c.computer COLLATE Latin1_General_BIN2,
                                      c.desk_user COLLATE Latin1_General_BIN2, c.version COLLATE Latin1_General_BIN2,
                                      c.action COLLATE Latin1_General_BIN2, c.site COLLATE Latin1_General_BIN2,
                                      c.card COLLATE Latin1_General_BIN2, c.expiry COLLATE Latin1_General_BIN2,
                                      c.outcome COLLATE Latin1_General_BIN2, c.reply COLLATE Latin1_General_BIN2
                               FROM vesk.vesk_cards AS c
                               WHERE c.[user] = @login AND c.event = @event
                               INTERSECT
                               SELECT @desk_time, @computer, @desk_user, @version, @action, @site, @card, @expiry,
                                      @outcome, @reply)
                           THEN N'same' ELSE N'refused' END;
    SELECT @result AS outcome;
END;
GO

-- The caller's claims from that computer that are still open: what an earlier
-- run of the desk left to settle.
CREATE OR ALTER PROCEDURE vesk.open_claims
    @computer nvarchar(4000)
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    SET LOCK_TIMEOUT 3000;
    SELECT i.event, i.site, i.card
    FROM vesk.vesk_issued AS i
    WHERE i.[user] = ORIGINAL_LOGIN() AND i.computer = @computer AND i.state = N'claimed'
    ORDER BY i.id;
END;
GO

-- The desks run the procedures and nothing else; no right on the tables (the
-- first script's among them) stays with them or with public.
REVOKE SELECT, INSERT, UPDATE, DELETE, REFERENCES ON OBJECT::vesk.vesk_cards FROM vesk_desk;
REVOKE SELECT, INSERT, UPDATE, DELETE, REFERENCES ON OBJECT::vesk.vesk_issued FROM vesk_desk;
REVOKE UPDATE (state) ON OBJECT::vesk.vesk_issued FROM vesk_desk;
REVOKE SELECT, INSERT, UPDATE, DELETE, REFERENCES ON OBJECT::vesk.vesk_cards FROM [public];
REVOKE SELECT, INSERT, UPDATE, DELETE, REFERENCES ON OBJECT::vesk.vesk_issued FROM [public];
REVOKE EXECUTE ON OBJECT::vesk.server_time FROM [public];
GRANT EXECUTE ON OBJECT::vesk.claim_number TO vesk_desk;
GRANT EXECUTE ON OBJECT::vesk.settle_claim TO vesk_desk;
GRANT EXECUTE ON OBJECT::vesk.add_card_line TO vesk_desk;
GRANT EXECUTE ON OBJECT::vesk.open_claims TO vesk_desk;

-- Administrators read both tables and clear a claim left 'unknown' once the
-- card has been read:
--   UPDATE vesk.vesk_issued SET state = 'issued' WHERE site = '123' AND card = '0150' AND state = 'unknown';
-- ('released' when the card does not hold the number). No one but the owner
-- changes a card line.
GRANT SELECT ON OBJECT::vesk.vesk_cards TO vesk_admin;
GRANT SELECT, UPDATE, DELETE ON OBJECT::vesk.vesk_issued TO vesk_admin;
GO

COMMIT;
GO
