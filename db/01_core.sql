/* Application core: program constants.
   SUPERCONST is not here: the program creates it on the workstation that
   holds the database. */

CREATE TABLE CONST (
  ID  INTEGER NOT NULL PRIMARY KEY,
  N   VARCHAR(100),
  ZN  VARCHAR(100)
);
COMMIT;

/* Index rules of the structure update, read from the reference database of
   a release: an index RETIRED = 1 is dropped from a database that still has
   it; CLEANUP is a statement run on a database before the index is created
   there (it clears what would stop a unique index, e.g. duplicates). */
CREATE TABLE SCHEME_INDEX_RULE (
  INDEX_NAME  VARCHAR(31) NOT NULL PRIMARY KEY,
  RETIRED     SMALLINT DEFAULT 0 NOT NULL,
  CLEANUP     VARCHAR(2000)
);
COMMIT;
/* Indexes the advertisement tables no longer carry (the download writes them). */
INSERT INTO SCHEME_INDEX_RULE (INDEX_NAME, RETIRED) VALUES ('INET_PL', 1);
INSERT INTO SCHEME_INDEX_RULE (INDEX_NAME, RETIRED) VALUES ('INET_BK_PL', 1);
COMMIT;
