/* Listings: the four advertisement tables, the seen numbers and the
   procedures through which whole advertisements are written.

   One generator, GEN_OBJ_ID, gives the ids of INET, INET_BK, INET_SUTKI,
   PRODAZHA and ARENDA (db/04_objects.sql), so that a bare id in a basket
   entry, a call record or a portfolio entry names one row across them.
   SPROS takes its ids from it as well: the demand card writes call records
   whose IDMSG is a SPROS id, and the readers of IDMSG probe the other
   tables, so a demand id must not name a row there either.

   Every insert procedure returns the new id (NEW_ID). Call them as
   EXECUTE PROCEDURE, or as "select NEW_ID from ..." and fetch the row: a
   selectable procedure runs only when its row is fetched. Outside an
   explicit transaction the Qt driver commits a statement that returns a row
   only when its query is cleared, re-used or destroyed (finish() is not
   enough), so run these calls in a transaction or on a query of their own.

   The procedures take their text parameters exactly as wide as the columns
   and never cut a text: a value longer than its column fails the call with
   "string right truncation" and nothing is written. */

CREATE GENERATOR GEN_OBJ_ID;

/* ListingAd: private sale and rent. */
CREATE TABLE INET (
  ID         INTEGER NOT NULL,
  MSG        VARCHAR(250),
  TEL1       VARCHAR(20),
  TEL2       VARCHAR(20),
  TEL3       VARCHAR(20),
  TEL4       VARCHAR(20),
  LINK       VARCHAR(200),
  ISOK       SMALLINT DEFAULT 0,
  DATEINP    TIMESTAMP,
  OLD        SMALLINT DEFAULT 0,
  AR         SMALLINT,
  PR         SMALLINT,
  RAYON      VARCHAR(60),
  KOMNAT     VARCHAR(2),
  ULICA      VARCHAR(60),
  /* DOM, S2, S3 and F are the fixed-width texts of the original tables.
     They are VARCHAR here: through the UTF8 connection the driver reads a
     CHAR(n) padded to four bytes a character ("1" comes back as "1   "),
     while every reader trims these columns anyway. */
  DOM        VARCHAR(15),
  PL         VARCHAR(6),
  CENA       INTEGER,
  VALUTA     VARCHAR(5),
  S          VARCHAR(15),
  S2         VARCHAR(15),
  S3         VARCHAR(15),
  SUCH       VARCHAR(15),
  E1         SMALLINT,
  E2         SMALLINT,
  DS         TIMESTAMP,
  F          VARCHAR(1),
  FOTO       VARCHAR(250),
  /* The card accepts 70 characters. */
  FIO        VARCHAR(70),
  KOMM       VARCHAR(200),
  DATE_RING  TIMESTAMP,
  /* Never filled; sized like the landmark of the own objects. */
  ORIENTIR   VARCHAR(30),
  /* Read by the phone check's list; no value is ever written. */
  TAVO       INTEGER,
  /* Business advertisements: the private-ads browser's "- бизнес" box
     keeps the rows where it is 0 or null. The service sends no such field,
     so the column stays null unless a later feed fills it. */
  BUSINES    SMALLINT,
  CONSTRAINT PK_INET PRIMARY KEY (ID)
);
/* The browsers select a period (and MAX(DATEINP) for their default period),
   a mark within a period, and the same numbers. */
CREATE DESCENDING INDEX INET_DATEINP ON INET (DATEINP);
CREATE INDEX INET_ISOK ON INET (ISOK, DATEINP);
CREATE INDEX INET_TEL1 ON INET (TEL1);
CREATE INDEX INET_TEL2 ON INET (TEL2);
CREATE INDEX INET_TEL3 ON INET (TEL3);
CREATE INDEX INET_TEL4 ON INET (TEL4);
/* The phone check finds an advertisement by its link. The key is the link's
   hash (8 bytes), not the link itself, so every downloaded line writes a
   narrow key; the check compares the link too. */
CREATE INDEX INET_LINK_HASH ON INET COMPUTED BY (HASH(LINK));
/* No index on PL: matching a client's requirement reads the advertisements
   of the chosen period through the date index and stops at 100 hits, while
   an index on the type would cost every download commit another index to
   write. */

/* NoCommissionAd: realtors' offers without commission. */
CREATE TABLE INET_BK (
  ID       INTEGER NOT NULL,
  MSG      VARCHAR(250),
  TEL1     VARCHAR(20),
  TEL2     VARCHAR(20),
  TEL3     VARCHAR(20),
  TEL4     VARCHAR(20),
  LINK     VARCHAR(200),
  ISOK     SMALLINT DEFAULT 0,
  DATEINP  TIMESTAMP,
  OLD      SMALLINT DEFAULT 0,
  AR       SMALLINT,
  PR       SMALLINT,
  RAYON    VARCHAR(60),
  KOMNAT   VARCHAR(2),
  ULICA    VARCHAR(60),
  PL       VARCHAR(5),
  CENA     INTEGER,
  VALUTA   VARCHAR(5),
  S        VARCHAR(15),
  SUCH     VARCHAR(15),
  E1       SMALLINT,
  E2       SMALLINT,
  /* The browser's comment box takes 190 characters. */
  KOMM     VARCHAR(190),
  CONSTRAINT PK_INET_BK PRIMARY KEY (ID)
);
CREATE DESCENDING INDEX INET_BK_DATEINP ON INET_BK (DATEINP);
CREATE INDEX INET_BK_ISOK ON INET_BK (ISOK, DATEINP);
CREATE INDEX INET_BK_TEL1 ON INET_BK (TEL1);
CREATE INDEX INET_BK_TEL2 ON INET_BK (TEL2);
CREATE INDEX INET_BK_TEL3 ON INET_BK (TEL3);
CREATE INDEX INET_BK_TEL4 ON INET_BK (TEL4);

/* DailyRentAd: every row is a daily rent (no AR, PR). */
CREATE TABLE INET_SUTKI (
  ID       INTEGER NOT NULL,
  MSG      VARCHAR(250),
  TEL1     VARCHAR(20),
  TEL2     VARCHAR(20),
  TEL3     VARCHAR(20),
  TEL4     VARCHAR(20),
  LINK     VARCHAR(200),
  ISOK     SMALLINT DEFAULT 0,
  DATEINP  TIMESTAMP,
  OLD      SMALLINT DEFAULT 0,
  RAYON    VARCHAR(60),
  KOMNAT   VARCHAR(2),
  ULICA    VARCHAR(60),
  PL       VARCHAR(5),
  CENA     INTEGER,
  VALUTA   VARCHAR(5),
  S        VARCHAR(15),
  SUCH     VARCHAR(15),
  E1       SMALLINT,
  E2       SMALLINT,
  DS       TIMESTAMP,
  FOTO     VARCHAR(250),
  /* The browser's comment box takes 190 characters. */
  KOMM     VARCHAR(190),
  CONSTRAINT PK_INET_SUTKI PRIMARY KEY (ID)
);
CREATE DESCENDING INDEX INET_SUTKI_DATEINP ON INET_SUTKI (DATEINP);
CREATE INDEX INET_SUTKI_ISOK ON INET_SUTKI (ISOK, DATEINP);
CREATE INDEX INET_SUTKI_TEL1 ON INET_SUTKI (TEL1);
CREATE INDEX INET_SUTKI_TEL2 ON INET_SUTKI (TEL2);
CREATE INDEX INET_SUTKI_TEL3 ON INET_SUTKI (TEL3);
CREATE INDEX INET_SUTKI_TEL4 ON INET_SUTKI (TEL4);

/* DemandAd: "куплю, сниму". AR 1 = wants to rent, PR 1 = wants to buy. */
CREATE TABLE SPROS (
  ID       INTEGER NOT NULL,
  MSG      VARCHAR(250),
  TEL1     VARCHAR(20),
  TEL2     VARCHAR(20),
  TEL3     VARCHAR(20),
  TEL4     VARCHAR(20),
  LINK     VARCHAR(200),
  ISOK     SMALLINT DEFAULT 0,
  DATEINP  TIMESTAMP,
  OLD      SMALLINT DEFAULT 0,
  AR       SMALLINT,
  PR       SMALLINT,
  /* The browser's and the card's comment boxes take 190 characters. */
  KOMM     VARCHAR(190),
  PL       VARCHAR(5),
  CONSTRAINT PK_SPROS PRIMARY KEY (ID)
);
CREATE DESCENDING INDEX SPROS_DATEINP ON SPROS (DATEINP);
CREATE INDEX SPROS_ISOK ON SPROS (ISOK, DATEINP);
CREATE INDEX SPROS_TEL1 ON SPROS (TEL1);
CREATE INDEX SPROS_TEL2 ON SPROS (TEL2);
CREATE INDEX SPROS_TEL3 ON SPROS (TEL3);
CREATE INDEX SPROS_TEL4 ON SPROS (TEL4);

/* SeenPhone, "Телефоны бывалых": one row per number per sighting, so a
   number occurs many times and there is no key. TEL holds the trimmed
   numbers of the advertisements (20 characters there). */
CREATE TABLE DUPLICAT (
  TEL      VARCHAR(20) NOT NULL,
  DATEINP  TIMESTAMP DEFAULT 'NOW'
);
CREATE INDEX DUPLICAT_DATEINP ON DUPLICAT (DATEINP);
CREATE INDEX DUPLICAT_TEL ON DUPLICAT (TEL);

/* One download at a time per database: a run holds row 1 (updated in a
   no-wait transaction kept open until the run ends). HOLDER and STARTED say
   who downloads and since when (committed before the row is held); ATT is
   the holder's attachment (CURRENT_CONNECTION), which a workstation taking
   over a stale lock ends. */
CREATE TABLE DOWNLOAD_LOCK (
  ID       INTEGER NOT NULL PRIMARY KEY,
  HOLDER   VARCHAR(100),
  STARTED  TIMESTAMP,
  ATT      DOUBLE PRECISION
);

/* The highest record id of the service stored per feed (1 inf_1, 2 inf_2,
   3 inf_3, 4 inf_4), written in the transaction of each committed batch:
   a run after an interrupted one passes over the lines already stored. The
   ids are the service's digits, compared as numbers by the program; NULL
   once the feed's receipt has been sent. */
CREATE TABLE FEED_MARK (
  FEED     SMALLINT NOT NULL PRIMARY KEY,
  LAST_ID  VARCHAR(20)
);

/* The download's staging table. Each batch of 1000 lines is committed
   durably here as one row: the batch's lines, checked and converted, with
   the ids they keep, in one compressed blob (DATA), written once. At the end
   of each feed (and, for what a broken run left, when the program starts
   and before the next download) the program moves the feed's lines into
   their table and removes the feed's rows from here, in one transaction. A
   few rows with a blob each cost little to write, remove and sweep, where
   a row for every line was written three times (stored, deleted, swept).
   The blob also holds the numbers the batch's lines brought; they reach
   DUPLICAT in the same transaction as the lines reach their table.
   FEED as in FEED_MARK; FIRST_ID the id of the batch's first line (its
   lines have the ids from FIRST_ID on; a batch of numbers alone, every
   line held back, takes an id of its own); LINES how many it holds. */
CREATE TABLE INET_STAGE_BATCH (
  FEED     SMALLINT NOT NULL,
  FIRST_ID INTEGER NOT NULL,
  LINES    INTEGER NOT NULL,
  DATA     BLOB SUB_TYPE 0 SEGMENT SIZE 16384
);

/* The record ids of the lines a feed has stored since its last receipt
   (written by the merge of the staged lines): a run after an interrupted
   one passes over exactly these lines, in whatever order the service sends
   them. Emptied for the feed when its receipt has been sent. Read whole,
   never searched: no index to write. IDS holds the ids of a merged batch
   together (compressed, one a line), REC_ID being '' then; REC_ID alone is
   one line's id, as an earlier version wrote them. */
CREATE TABLE FEED_DONE (
  FEED     SMALLINT NOT NULL,
  REC_ID   VARCHAR(20) NOT NULL,
  IDS      BLOB SUB_TYPE 0 SEGMENT SIZE 16384
);

SET TERM ^ ;

/* A downloaded "0" rooms means none named. */
CREATE PROCEDURE INET_I (
  MSG VARCHAR(250), TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20), TEL4 VARCHAR(20),
  LINK VARCHAR(200), DATEINP TIMESTAMP, OLD SMALLINT, AR SMALLINT, PR SMALLINT,
  RAYON VARCHAR(60), KOMNAT VARCHAR(2), ULICA VARCHAR(60), PL VARCHAR(6), CENA INTEGER,
  S VARCHAR(15), SUCH VARCHAR(15), E1 SMALLINT, E2 SMALLINT, DS TIMESTAMP,
  VALUTA VARCHAR(5), F VARCHAR(1), FIO VARCHAR(70), ORIENTIR VARCHAR(30))
RETURNS (NEW_ID INTEGER)
AS
DECLARE VARIABLE K VARCHAR(2);
BEGIN
  K = KOMNAT;
  IF (K = '0') THEN K = '';
  NEW_ID = GEN_ID(GEN_OBJ_ID, 1);
  INSERT INTO INET (ID, MSG, TEL1, TEL2, TEL3, TEL4, LINK, ISOK, DATEINP, OLD, AR, PR,
    RAYON, KOMNAT, ULICA, PL, CENA, S, SUCH, E1, E2, DS, VALUTA, F, FIO, ORIENTIR)
  VALUES (:NEW_ID, :MSG, :TEL1, :TEL2, :TEL3, :TEL4, :LINK, 0, :DATEINP, :OLD, :AR, :PR,
    :RAYON, :K, :ULICA, :PL, :CENA, :S, :SUCH, :E1, :E2, :DS, :VALUTA, :F, :FIO, :ORIENTIR);
  SUSPEND;
END^

CREATE PROCEDURE INET_BK_I (
  MSG VARCHAR(250), TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20), TEL4 VARCHAR(20),
  LINK VARCHAR(200), DATEINP TIMESTAMP, AR SMALLINT, PR SMALLINT,
  RAYON VARCHAR(60), KOMNAT VARCHAR(2), ULICA VARCHAR(60), PL VARCHAR(5), CENA INTEGER,
  S VARCHAR(15), SUCH VARCHAR(15), E1 SMALLINT, E2 SMALLINT, VALUTA VARCHAR(5))
RETURNS (NEW_ID INTEGER)
AS
DECLARE VARIABLE K VARCHAR(2);
BEGIN
  K = KOMNAT;
  IF (K = '0') THEN K = '';
  NEW_ID = GEN_ID(GEN_OBJ_ID, 1);
  INSERT INTO INET_BK (ID, MSG, TEL1, TEL2, TEL3, TEL4, LINK, ISOK, DATEINP, OLD, AR, PR,
    RAYON, KOMNAT, ULICA, PL, CENA, S, SUCH, E1, E2, VALUTA)
  VALUES (:NEW_ID, :MSG, :TEL1, :TEL2, :TEL3, :TEL4, :LINK, 0, :DATEINP, 0, :AR, :PR,
    :RAYON, :K, :ULICA, :PL, :CENA, :S, :SUCH, :E1, :E2, :VALUTA);
  SUSPEND;
END^

CREATE PROCEDURE INET_SUTKI_I (
  MSG VARCHAR(250), TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20), TEL4 VARCHAR(20),
  LINK VARCHAR(200), DATEINP TIMESTAMP, OLD SMALLINT,
  RAYON VARCHAR(60), KOMNAT VARCHAR(2), ULICA VARCHAR(60), PL VARCHAR(5), CENA INTEGER,
  S VARCHAR(15), SUCH VARCHAR(15), E1 SMALLINT, E2 SMALLINT, DS TIMESTAMP, VALUTA VARCHAR(5))
RETURNS (NEW_ID INTEGER)
AS
DECLARE VARIABLE K VARCHAR(2);
BEGIN
  K = KOMNAT;
  IF (K = '0') THEN K = '';
  NEW_ID = GEN_ID(GEN_OBJ_ID, 1);
  INSERT INTO INET_SUTKI (ID, MSG, TEL1, TEL2, TEL3, TEL4, LINK, ISOK, DATEINP, OLD,
    RAYON, KOMNAT, ULICA, PL, CENA, S, SUCH, E1, E2, DS, VALUTA)
  VALUES (:NEW_ID, :MSG, :TEL1, :TEL2, :TEL3, :TEL4, :LINK, 0, :DATEINP, :OLD,
    :RAYON, :K, :ULICA, :PL, :CENA, :S, :SUCH, :E1, :E2, :DS, :VALUTA);
  SUSPEND;
END^

/* ID 0 or null inserts a new row; any other ID rewrites that row. The
   download passes ISOK 0; a null mark or OLD is stored as 0 so that the
   views "Без меток" and "Новые объекты" see the row. The card passes no
   OLD: an update keeps the stored OLD and mark when they come null. */
CREATE PROCEDURE SPROS_IU (
  ID INTEGER, MSG VARCHAR(250), TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20),
  TEL4 VARCHAR(20), LINK VARCHAR(200), ISOK SMALLINT, DATEINP TIMESTAMP, OLD SMALLINT,
  AR SMALLINT, PR SMALLINT, KOMM VARCHAR(190), PL VARCHAR(5))
RETURNS (NEW_ID INTEGER)
AS
BEGIN
  IF (ID IS NULL OR ID = 0) THEN
  BEGIN
    NEW_ID = GEN_ID(GEN_OBJ_ID, 1);
    INSERT INTO SPROS (ID, MSG, TEL1, TEL2, TEL3, TEL4, LINK, ISOK, DATEINP, OLD, AR, PR, KOMM, PL)
    VALUES (:NEW_ID, :MSG, :TEL1, :TEL2, :TEL3, :TEL4, :LINK, COALESCE(:ISOK, 0), :DATEINP,
      COALESCE(:OLD, 0), :AR, :PR, :KOMM, :PL);
  END
  ELSE
  BEGIN
    NEW_ID = ID;
    UPDATE SPROS SET MSG = :MSG, TEL1 = :TEL1, TEL2 = :TEL2, TEL3 = :TEL3, TEL4 = :TEL4,
      LINK = :LINK, ISOK = COALESCE(:ISOK, ISOK), DATEINP = :DATEINP,
      OLD = COALESCE(:OLD, OLD), AR = :AR, PR = :PR, KOMM = :KOMM, PL = :PL
    WHERE ID = :ID;
  END
  SUSPEND;
END^

/* The private-ads card. The columns the card does not show (LINK, ISOK,
   DATEINP, OLD, DS, F) are left as they are. */
CREATE PROCEDURE INET_U (
  ID INTEGER, MSG VARCHAR(250), TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20),
  TEL4 VARCHAR(20), AR SMALLINT, PR SMALLINT, PL VARCHAR(6), RAYON VARCHAR(60),
  KOMNAT VARCHAR(2), S VARCHAR(15), SUCH VARCHAR(15), E1 SMALLINT, E2 SMALLINT,
  ULICA VARCHAR(60), CENA INTEGER, VALUTA VARCHAR(5), S2 VARCHAR(15), S3 VARCHAR(15),
  DOM VARCHAR(15), DATE_RING TIMESTAMP, FOTO VARCHAR(250), FIO VARCHAR(70),
  ORIENTIR VARCHAR(30), KOMM VARCHAR(200))
AS
BEGIN
  UPDATE INET SET MSG = :MSG, TEL1 = :TEL1, TEL2 = :TEL2, TEL3 = :TEL3, TEL4 = :TEL4,
    AR = :AR, PR = :PR, PL = :PL, RAYON = :RAYON, KOMNAT = :KOMNAT, S = :S, SUCH = :SUCH,
    E1 = :E1, E2 = :E2, ULICA = :ULICA, CENA = :CENA, VALUTA = :VALUTA, S2 = :S2, S3 = :S3,
    DOM = :DOM, DATE_RING = :DATE_RING, FOTO = :FOTO, FIO = :FIO, ORIENTIR = :ORIENTIR,
    KOMM = :KOMM
  WHERE ID = :ID;
END^

CREATE PROCEDURE INET_BK_U (
  ID INTEGER, MSG VARCHAR(250), TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20),
  TEL4 VARCHAR(20), AR SMALLINT, PR SMALLINT, PL VARCHAR(5), RAYON VARCHAR(60),
  KOMNAT VARCHAR(2), S VARCHAR(15), SUCH VARCHAR(15), E1 SMALLINT, E2 SMALLINT,
  ULICA VARCHAR(60), CENA INTEGER, VALUTA VARCHAR(5))
AS
BEGIN
  UPDATE INET_BK SET MSG = :MSG, TEL1 = :TEL1, TEL2 = :TEL2, TEL3 = :TEL3, TEL4 = :TEL4,
    AR = :AR, PR = :PR, PL = :PL, RAYON = :RAYON, KOMNAT = :KOMNAT, S = :S, SUCH = :SUCH,
    E1 = :E1, E2 = :E2, ULICA = :ULICA, CENA = :CENA, VALUTA = :VALUTA
  WHERE ID = :ID;
END^

CREATE PROCEDURE INET_SUTKI_U (
  ID INTEGER, MSG VARCHAR(250), TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20),
  TEL4 VARCHAR(20), PL VARCHAR(5), RAYON VARCHAR(60), KOMNAT VARCHAR(2), S VARCHAR(15),
  SUCH VARCHAR(15), E1 SMALLINT, E2 SMALLINT, ULICA VARCHAR(60), CENA INTEGER,
  VALUTA VARCHAR(5), FOTO VARCHAR(250))
AS
BEGIN
  UPDATE INET_SUTKI SET MSG = :MSG, TEL1 = :TEL1, TEL2 = :TEL2, TEL3 = :TEL3, TEL4 = :TEL4,
    PL = :PL, RAYON = :RAYON, KOMNAT = :KOMNAT, S = :S, SUCH = :SUCH, E1 = :E1, E2 = :E2,
    ULICA = :ULICA, CENA = :CENA, VALUTA = :VALUTA, FOTO = :FOTO
  WHERE ID = :ID;
END^

SET TERM ; ^
COMMIT;

/* Portfolio and PortfolioEntry: the agent's named folders of saved
   advertisements. The browsers count the entries of each advertisement
   (select count(*) from msg_portfel where idmsg=...), hence the index on
   IDMSG. */
CREATE GENERATOR GEN_MSG_PORTFEL_ID;
CREATE TABLE PORTFEL (
  ID    INTEGER NOT NULL,
  NAME  VARCHAR(60),
  CONSTRAINT PK_PORTFEL PRIMARY KEY (ID)
);
CREATE TABLE MSG_PORTFEL (
  AIKEY           INTEGER NOT NULL,
  VIPUSK          INTEGER,
  RUBRIKA         INTEGER,
  MSG             VARCHAR(250),
  KOMM1           VARCHAR(250),
  KOMM2           VARCHAR(250),
  KOMM3           VARCHAR(250),
  KOMM4           VARCHAR(250),
  TEL1            VARCHAR(40),
  TEL2            VARCHAR(40),
  TEL3            VARCHAR(40),
  TEL4            VARCHAR(40),
  OLD             INTEGER,
  DATEINPPORTFEL  TIMESTAMP DEFAULT 'NOW',
  DATEINP         TIMESTAMP,
  IDMSG           INTEGER,
  IDPORTFEL       INTEGER,
  CONSTRAINT PK_MSG_PORTFEL PRIMARY KEY (AIKEY)
);
CREATE INDEX MSG_PORTFEL_IDMSG ON MSG_PORTFEL (IDMSG);
CREATE INDEX MSG_PORTFEL_IDPORTFEL ON MSG_PORTFEL (IDPORTFEL);

SET TERM ^ ;
/* AIKEY 0 or null inserts a new entry (DATEINPPORTFEL takes the time of
   insertion); any other AIKEY rewrites that entry. */
CREATE PROCEDURE MSG_PORTFEL_IU (
  AIKEY INTEGER, VIPUSK INTEGER, RUBRIKA INTEGER, MSG VARCHAR(250), KOMM1 VARCHAR(250),
  KOMM2 VARCHAR(250), KOMM3 VARCHAR(250), KOMM4 VARCHAR(250), TEL1 VARCHAR(40),
  TEL2 VARCHAR(40), TEL3 VARCHAR(40), TEL4 VARCHAR(40), OLD INTEGER, DATEINP TIMESTAMP,
  IDMSG INTEGER, IDPORTFEL INTEGER)
RETURNS (NEW_ID INTEGER)
AS
BEGIN
  IF (AIKEY IS NULL OR AIKEY = 0) THEN
  BEGIN
    NEW_ID = GEN_ID(GEN_MSG_PORTFEL_ID, 1);
    INSERT INTO MSG_PORTFEL (AIKEY, VIPUSK, RUBRIKA, MSG, KOMM1, KOMM2, KOMM3, KOMM4, TEL1,
      TEL2, TEL3, TEL4, OLD, DATEINP, IDMSG, IDPORTFEL)
    VALUES (:NEW_ID, :VIPUSK, :RUBRIKA, :MSG, :KOMM1, :KOMM2, :KOMM3, :KOMM4, :TEL1,
      :TEL2, :TEL3, :TEL4, :OLD, :DATEINP, :IDMSG, :IDPORTFEL);
  END
  ELSE
  BEGIN
    NEW_ID = AIKEY;
    UPDATE MSG_PORTFEL SET VIPUSK = :VIPUSK, RUBRIKA = :RUBRIKA, MSG = :MSG, KOMM1 = :KOMM1,
      KOMM2 = :KOMM2, KOMM3 = :KOMM3, KOMM4 = :KOMM4, TEL1 = :TEL1, TEL2 = :TEL2,
      TEL3 = :TEL3, TEL4 = :TEL4, OLD = :OLD, DATEINP = :DATEINP, IDMSG = :IDMSG,
      IDPORTFEL = :IDPORTFEL
    WHERE AIKEY = :AIKEY;
  END
  SUSPEND;
END^
SET TERM ; ^
COMMIT;

/* A new portfolio takes its id from a generator (two workstations on one
   server never get the same one); ids already taken, e.g. by rows carried
   over from an older database, are stepped over. */
CREATE GENERATOR GEN_PORTFEL_ID;
SET TERM ^ ;
CREATE PROCEDURE PORTFEL_INSERT (NAME VARCHAR(60))
RETURNS (NEW_ID INTEGER)
AS
BEGIN
  NEW_ID = GEN_ID(GEN_PORTFEL_ID, 1);
  WHILE (EXISTS (SELECT 1 FROM PORTFEL WHERE ID = :NEW_ID)) DO
    NEW_ID = GEN_ID(GEN_PORTFEL_ID, 1);
  INSERT INTO PORTFEL (ID, NAME) VALUES (:NEW_ID, :NAME);
  SUSPEND;
END^
SET TERM ; ^
COMMIT;

/* FilterTemplate: a named snapshot of the private-ads browser's search panel.
   RAYON holds the checked districts and the mark view, each followed by ";";
   CB the names of the checked boxes, RB the keyword mode (rb1; or rb2;).
   CENA1 and CENA3 hold prices (tens of thousands and more): integers. */
CREATE GENERATOR GEN_FILTER_SAVE_ID;
CREATE TABLE FILTER_SAVE (
  ID       INTEGER NOT NULL,
  N        VARCHAR(250),
  RAYON    VARCHAR(1400),
  D1       VARCHAR(15),
  D2       VARCHAR(15),
  CB       VARCHAR(200),
  E1       SMALLINT,
  E2       SMALLINT,
  S1       SMALLINT,
  S2       SMALLINT,
  CENA1    INTEGER,
  CENA2    SMALLINT,
  VALUTA   VARCHAR(10),
  KW1      VARCHAR(30),
  KW2      VARCHAR(30),
  KW3      VARCHAR(30),
  KW4      VARCHAR(30),
  RB       VARCHAR(100),
  DATEINP  TIMESTAMP DEFAULT 'NOW',
  CENA3    INTEGER,
  CONSTRAINT PK_FILTER_SAVE PRIMARY KEY (ID)
);

SET TERM ^ ;
/* ID 0 (or null) inserts a new template; any other ID rewrites that row. */
CREATE PROCEDURE FILTER_SAVE_IU (
  ID INTEGER, N VARCHAR(250), RAYON VARCHAR(1400), D1 VARCHAR(15), D2 VARCHAR(15),
  CB VARCHAR(200), E1 SMALLINT, E2 SMALLINT, S1 SMALLINT, S2 SMALLINT, CENA1 INTEGER,
  CENA2 INTEGER, CENA3 INTEGER, VALUTA VARCHAR(10), KW1 VARCHAR(30), KW2 VARCHAR(30),
  KW3 VARCHAR(30), KW4 VARCHAR(30), RB VARCHAR(100))
RETURNS (NEW_ID INTEGER)
AS
BEGIN
  IF (ID IS NULL OR ID = 0) THEN
  BEGIN
    NEW_ID = GEN_ID(GEN_FILTER_SAVE_ID, 1);
    INSERT INTO FILTER_SAVE (ID, N, RAYON, D1, D2, CB, E1, E2, S1, S2, CENA1, CENA2, CENA3,
      VALUTA, KW1, KW2, KW3, KW4, RB)
    VALUES (:NEW_ID, :N, :RAYON, :D1, :D2, :CB, :E1, :E2, :S1, :S2, :CENA1, :CENA2, :CENA3,
      :VALUTA, :KW1, :KW2, :KW3, :KW4, :RB);
  END
  ELSE
  BEGIN
    NEW_ID = ID;
    UPDATE FILTER_SAVE SET N = :N, RAYON = :RAYON, D1 = :D1, D2 = :D2, CB = :CB, E1 = :E1,
      E2 = :E2, S1 = :S1, S2 = :S2, CENA1 = :CENA1, CENA2 = :CENA2, CENA3 = :CENA3,
      VALUTA = :VALUTA, KW1 = :KW1, KW2 = :KW2, KW3 = :KW3, KW4 = :KW4, RB = :RB
    WHERE ID = :ID;
  END
  SUSPEND;
END^
SET TERM ; ^
COMMIT;
