/* Telephone registry: intermediaries' numbers and the calls journal. */

/* IntermediaryPhone: the agent's list of intermediaries' numbers. Every
   advertisement browser hides the advertisements that carry one of them.
   A number is listed once: inserting it again fails, and the callers that
   add numbers (the import in particular) recognise a number already listed by
   that failure. Writers that give only TEL leave DATEINP and KOMM to the
   defaults. */
CREATE TABLE POSREDNIK (
  TEL      VARCHAR(20) NOT NULL,
  DATEINP  TIMESTAMP DEFAULT 'NOW',
  /* The comment dialog enters at most 50 characters. */
  KOMM     VARCHAR(200) DEFAULT '',
  CONSTRAINT PK_POSREDNIK PRIMARY KEY (TEL)
);
CREATE DESCENDING INDEX POSREDNIK_DATEINP ON POSREDNIK (DATEINP);

/* CallRecord: one conversation, or a task with its reminder period when
   RERING is 1 (due on a day when D1 <= day <= D2). Row 1 is reserved: the
   journal lists ID > 1, and every history statement starts with
   "select * from ring where id=1". SNUM/SNUMID are set only on rows received
   by synchronisation. STATUS holds a task status ("Новое", "В работе",
   "Выполнено", "Отложено", "Отменено"), null for a new row; STATUSDATE the day
   it was last set. COLOR is the content cell's background as 0xBBGGRR, null
   when the writer chose none. KOMM stays wider than the editor's 250
   characters so that rows of older databases carry over. */
CREATE GENERATOR GEN_RING_ID;
CREATE TABLE RING (
  ID         INTEGER NOT NULL PRIMARY KEY,
  TEL1       VARCHAR(20),
  TEL2       VARCHAR(20),
  TEL3       VARCHAR(20),
  TEL4       VARCHAR(20),
  FIO        VARCHAR(200),
  KOMM       VARCHAR(4000),
  DATEINP    TIMESTAMP,
  RERING     SMALLINT DEFAULT 0,
  D1         TIMESTAMP,
  D2         TIMESTAMP,
  IDMSG      INTEGER,
  SNUM       VARCHAR(50),
  SNUMID     INTEGER DEFAULT 0,
  STATUS     VARCHAR(15),
  STATUSDATE TIMESTAMP,
  USERLOGIN  VARCHAR(30),
  COLOR      INTEGER
);
CREATE INDEX RING_TEL1 ON RING (TEL1);
CREATE INDEX RING_TEL2 ON RING (TEL2);
CREATE INDEX RING_TEL3 ON RING (TEL3);
CREATE INDEX RING_TEL4 ON RING (TEL4);
CREATE INDEX RING_TASK ON RING (RERING, D1);
CREATE DESCENDING INDEX RING_DATEINP ON RING (DATEINP);
/* Row 1 is the placeholder that the history lists select with their own rows. */
INSERT INTO RING (ID, KOMM, RERING) VALUES (1, '', 0);
SET GENERATOR GEN_RING_ID TO 1;

/* Writes a whole row: ID 0 (or null) inserts one with a new id, any other id
   updates that row; the row's id is handed back. Callers of the older form
   give the first 14 inputs only. An update given a null STATUS or STATUSDATE
   keeps the stored one (the editor does not pass them, and editing a finished
   task must not reopen it). Row 1 is never written. */
CREATE EXCEPTION RING_RESERVED 'Запись 1 журнала звонков служебная и не изменяется';

SET TERM ^ ;
CREATE PROCEDURE RING_IU (
  ID INTEGER, TEL1 VARCHAR(20), TEL2 VARCHAR(20), TEL3 VARCHAR(20), TEL4 VARCHAR(20),
  FIO VARCHAR(200), KOMM VARCHAR(4000), DATEINP TIMESTAMP, RERING SMALLINT,
  D1 TIMESTAMP, D2 TIMESTAMP, IDMSG INTEGER, SNUM VARCHAR(50), SNUMID INTEGER,
  STATUS VARCHAR(15) = NULL, STATUSDATE TIMESTAMP = NULL, USERLOGIN VARCHAR(30) = NULL,
  COLOR INTEGER = NULL)
RETURNS (NEW_ID INTEGER)
AS
BEGIN
  IF (ID IS NULL OR ID = 0) THEN
  BEGIN
    NEW_ID = GEN_ID(GEN_RING_ID, 1);
    INSERT INTO RING (ID, TEL1, TEL2, TEL3, TEL4, FIO, KOMM, DATEINP, RERING, D1, D2, IDMSG,
                      SNUM, SNUMID, STATUS, STATUSDATE, USERLOGIN, COLOR)
    VALUES (:NEW_ID, :TEL1, :TEL2, :TEL3, :TEL4, :FIO, :KOMM, :DATEINP, :RERING, :D1, :D2, :IDMSG,
            :SNUM, :SNUMID, :STATUS, :STATUSDATE, :USERLOGIN, :COLOR);
  END
  ELSE
  BEGIN
    IF (ID = 1) THEN
      EXCEPTION RING_RESERVED;
    NEW_ID = ID;
    UPDATE RING SET TEL1 = :TEL1, TEL2 = :TEL2, TEL3 = :TEL3, TEL4 = :TEL4, FIO = :FIO,
      KOMM = :KOMM, DATEINP = :DATEINP, RERING = :RERING, D1 = :D1, D2 = :D2,
      IDMSG = :IDMSG, SNUM = :SNUM, SNUMID = :SNUMID,
      STATUS = COALESCE(:STATUS, STATUS), STATUSDATE = COALESCE(:STATUSDATE, STATUSDATE),
      USERLOGIN = :USERLOGIN, COLOR = :COLOR
    WHERE ID = :ID;
  END
  SUSPEND;
END^
SET TERM ; ^
COMMIT;
