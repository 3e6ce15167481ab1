-- Brings the card database of a site made by the first sqlserver.sql (tables
-- dbo.vesk_cards and dbo.vesk_issued, the desks' role with rights on them) to
-- the present one: the tables move into schema vesk, keep their rows, lose
-- every right the desks had, and gain the new columns and keys; then
-- sqlserver.sql makes the procedures, roles and rights. Run by the database's
-- owner with sqlcmd, from this folder (its :r reads sqlserver.sql from there):
--   sqlcmd -b -S db1 -d Cards -E -i sqlserver-upgrade.sql
-- Running it again, or on a site made by the present sqlserver.sql, changes
-- nothing more.
--
-- Lines and claims stored before the upgrade keep the desk's own time and user
-- in [time] and [user] (and lines also in desk_time and desk_user): the server
-- did not stamp them.

SET QUOTED_IDENTIFIER ON;  -- sqlcmd starts with it off
SET ANSI_NULLS ON;
SET NOCOUNT ON;
SET XACT_ABORT ON;         -- all or nothing, with the routines that sqlserver.sql makes
BEGIN TRANSACTION;
GO

-- A first-script table in dbo beside a present one in vesk: two records of the
-- same cards, which only a person can merge.
IF (OBJECT_ID(N'dbo.vesk_cards', N'U') IS NOT NULL AND OBJECT_ID(N'vesk.vesk_cards', N'U') IS NOT NULL)
   OR (OBJECT_ID(N'dbo.vesk_issued', N'U') IS NOT NULL AND OBJECT_ID(N'vesk.vesk_issued', N'U') IS NOT NULL)
BEGIN
    RAISERROR (N'This database has the card tables both in dbo and in vesk: merge them into vesk by hand, drop the ones in dbo, then run this again.', 16, 1);
    -- Without sqlcmd -b the batches below would still run: only compile them.
    SET NOEXEC ON;
END;
GO

IF SCHEMA_ID(N'vesk') IS NULL
    EXEC sys.sp_executesql N'CREATE SCHEMA vesk AUTHORIZATION dbo';  -- CREATE SCHEMA must open a batch
GO

-- A table that changes schema loses every right granted on it: the desks'
-- INSERT, SELECT, UPDATE and DELETE go with the move.
IF OBJECT_ID(N'dbo.vesk_cards', N'U') IS NOT NULL
    ALTER SCHEMA vesk TRANSFER OBJECT::dbo.vesk_cards;
IF OBJECT_ID(N'dbo.vesk_issued', N'U') IS NOT NULL
    ALTER SCHEMA vesk TRANSFER OBJECT::dbo.vesk_issued;
GO

-- Card lines: the journal's time and user beside the server's.
IF OBJECT_ID(N'vesk.vesk_cards', N'U') IS NOT NULL AND COL_LENGTH(N'vesk.vesk_cards', N'desk_time') IS NULL
BEGIN
    ALTER TABLE vesk.vesk_cards ADD desk_time nvarchar(32) NULL;
    ALTER TABLE vesk.vesk_cards ADD desk_user nvarchar(255) NULL;
END;
GO
-- A batch of its own: it is compiled once the columns are there.
IF COLUMNPROPERTY(OBJECT_ID(N'vesk.vesk_cards'), N'desk_time', N'AllowsNull') = 1
BEGIN
    UPDATE vesk.vesk_cards SET desk_time = [time], desk_user = [user] WHERE desk_time IS NULL;
    ALTER TABLE vesk.vesk_cards ALTER COLUMN desk_time nvarchar(32) NOT NULL;
    ALTER TABLE vesk.vesk_cards ALTER COLUMN desk_user nvarchar(255) NOT NULL;
END;
GO

-- Keyed by login and event. The first script left this key unnamed: look it up.
IF OBJECT_ID(N'vesk.vesk_cards', N'U') IS NOT NULL AND OBJECT_ID(N'vesk.vesk_cards_pkey', N'PK') IS NULL
BEGIN
    DECLARE @event_key sysname = (SELECT k.name FROM sys.key_constraints AS k
                                  WHERE k.parent_object_id = OBJECT_ID(N'vesk.vesk_cards') AND k.type = 'PK');
    DECLARE @drop_event_key nvarchar(max) = N'ALTER TABLE vesk.vesk_cards DROP CONSTRAINT ' + QUOTENAME(@event_key);
    IF @event_key IS NOT NULL
        EXEC sys.sp_executesql @drop_event_key;
    ALTER TABLE vesk.vesk_cards ADD CONSTRAINT vesk_cards_pkey PRIMARY KEY ([user], event);
END;
GO

-- Claims: a row of its own for each; the number's key gives way to the index on
-- the live rows that sqlserver.sql makes.
IF OBJECT_ID(N'vesk.vesk_issued', N'U') IS NOT NULL AND COL_LENGTH(N'vesk.vesk_issued', N'id') IS NULL
BEGIN
    IF OBJECT_ID(N'vesk.vesk_issued_number', N'PK') IS NOT NULL
        ALTER TABLE vesk.vesk_issued DROP CONSTRAINT vesk_issued_number;
    ALTER TABLE vesk.vesk_issued ADD id bigint IDENTITY(1, 1) NOT NULL CONSTRAINT vesk_issued_pkey PRIMARY KEY;
END;
GO

-- A fourth state. The first script left the state's check unnamed: look it up.
IF OBJECT_ID(N'vesk.vesk_issued', N'U') IS NOT NULL AND OBJECT_ID(N'vesk.vesk_issued_state_check', N'C') IS NULL
BEGIN
    DECLARE @state_check sysname = (
        SELECT c.name FROM sys.check_constraints AS c
        WHERE c.parent_object_id = OBJECT_ID(N'vesk.vesk_issued')
          AND c.parent_column_id = COLUMNPROPERTY(OBJECT_ID(N'vesk.vesk_issued'), N'state', N'ColumnId'));
    DECLARE @drop_state_check nvarchar(max) = N'ALTER TABLE vesk.vesk_issued DROP CONSTRAINT ' + QUOTENAME(@state_check);
    IF @state_check IS NOT NULL
        EXEC sys.sp_executesql @drop_state_check;
    ALTER TABLE vesk.vesk_issued ADD CONSTRAINT vesk_issued_state_check
        CHECK (state IN (N'claimed', N'issued', N'unknown', N'released'));
END;
GO

:r sqlserver.sql

COMMIT;
GO
