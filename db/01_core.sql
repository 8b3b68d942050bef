/* Application core: program constants.
   SUPERCONST is not here: the program creates it on the workstation that
   holds the database. */

CREATE TABLE CONST (
  ID  INTEGER NOT NULL PRIMARY KEY,
  N   VARCHAR(100),
  ZN  VARCHAR(100)
);
COMMIT;
