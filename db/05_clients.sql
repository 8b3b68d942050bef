/* Clients and showings: the clients and their baskets of proposed objects.
   Only what the listings rely on so far: the client list of the basket
   dialog and the basket entries that deleting an object or an
   advertisement removes. */

/* Client. Ids come from the shared object generator GEN_OBJ_ID
   (db/02_listings.sql), like those of advertisements and own objects, so a
   bare id kept by a task or a basket names one row only; CLIENT_BI gives a
   new row its id when the writer passes none (null or 0). Clients of older
   databases keep their ids, which may still equal an object's; the carry-over
   into a new structure moves GEN_OBJ_ID past the largest client id. */
CREATE TABLE CLIENT (
  ID          INTEGER NOT NULL,
  FIO         VARCHAR(200),
  TEL1        VARCHAR(13),
  TEL2        VARCHAR(13),
  TEL3        VARCHAR(13),
  TEL4        VARCHAR(13),
  TEL5        VARCHAR(13),
  TEL6        VARCHAR(13),
  EMAIL       VARCHAR(60),
  GOROD       VARCHAR(60),
  ADDRESS     VARCHAR(250),
  ZAKAZCHIK   SMALLINT DEFAULT 0,
  HOZYAIN     SMALLINT DEFAULT 0,
  POSREDNIK   SMALLINT DEFAULT 0,
  KOMM1       VARCHAR(250),
  KOMM2       VARCHAR(250),
  GRUPPA      VARCHAR(60),
  DATEINP     TIMESTAMP,
  SRC         VARCHAR(30),
  STATUS      VARCHAR(30),
  ARC         SMALLINT DEFAULT 0,
  DATEEND     TIMESTAMP,
  DATESTATUS  TIMESTAMP,
  USERLOGIN   VARCHAR(15),
  CONSTRAINT PK_CLIENT PRIMARY KEY (ID)
);
CREATE INDEX CLIENT_TEL1 ON CLIENT (TEL1);
CREATE INDEX CLIENT_ARC ON CLIENT (ARC);
SET TERM ^ ;
CREATE TRIGGER CLIENT_BI FOR CLIENT ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL OR NEW.ID = 0) THEN
    NEW.ID = GEN_ID(GEN_OBJ_ID, 1);
END^
SET TERM ; ^

/* BasketEntry: a client and an object or advertisement by its bare id
   (PRODAZHA, ARENDA, INET or INET_BK share one id space). */
CREATE GENERATOR GEN_CLIENT_BASKET_ID;
CREATE TABLE CLIENT_BASKET (
  ID         INTEGER NOT NULL,
  CLIENT_ID  INTEGER,
  OBJ_ID     INTEGER,
  DATEINP    TIMESTAMP,
  STATUS     VARCHAR(30),
  KOMM       VARCHAR(250),
  CONSTRAINT PK_CLIENT_BASKET PRIMARY KEY (ID)
);
CREATE INDEX CLIENT_BASKET_OBJ ON CLIENT_BASKET (OBJ_ID);
CREATE INDEX CLIENT_BASKET_CLIENT ON CLIENT_BASKET (CLIENT_ID, OBJ_ID);

SET TERM ^ ;
/* ID 0 or null inserts a new entry; any other ID rewrites that entry. */
CREATE PROCEDURE CLIENT_BASKET_IU (
  ID INTEGER, CLIENT_ID INTEGER, OBJ_ID INTEGER, DATEINP TIMESTAMP, STATUS VARCHAR(30),
  KOMM VARCHAR(250))
RETURNS (NEW_ID INTEGER)
AS
BEGIN
  IF (ID IS NULL OR ID = 0) THEN
  BEGIN
    NEW_ID = GEN_ID(GEN_CLIENT_BASKET_ID, 1);
    INSERT INTO CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM)
    VALUES (:NEW_ID, :CLIENT_ID, :OBJ_ID, :DATEINP, :STATUS, :KOMM);
  END
  ELSE
  BEGIN
    NEW_ID = ID;
    UPDATE CLIENT_BASKET SET CLIENT_ID = :CLIENT_ID, OBJ_ID = :OBJ_ID, DATEINP = :DATEINP,
      STATUS = :STATUS, KOMM = :KOMM
    WHERE ID = :ID;
  END
  SUSPEND;
END^
SET TERM ; ^
COMMIT;
