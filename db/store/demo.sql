-- Demonstration rows of the companion store (tools/demo.sh loads them into a
-- newly built store): managers, black-listed numbers and a few objects.
INSERT INTO MANAGER (ID, LOGIN, PSW, NAME, OP) VALUES (1, 'olga', 'demo', 'Ольга Петренко', '');
INSERT INTO MANAGER (ID, LOGIN, PSW, NAME, OP) VALUES (2, 'ivan', 'demo', 'Иван Коваль', '');
INSERT INTO MANAGER (ID, LOGIN, PSW, NAME, OP) VALUES (3, 'anna', 'demo', 'Анна Мельник', '');

INSERT INTO BLACK (ID, TEL1, DATEINP) VALUES (GEN_ID(NEWCLIENT, 1), '0679990001', 'NOW');
INSERT INTO BLACK (ID, TEL1, DATEINP) VALUES (GEN_ID(NEWCLIENT, 1), '0509990002', 'NOW');
INSERT INTO BLACK (ID, TEL1, DATEINP) VALUES (GEN_ID(NEWCLIENT, 1), '0939990003', 'NOW');

INSERT INTO KV (ID, REGION, GOROD, ADMRAYON, STREET, DOM, KOMNAT, ETAZH, ETAZHNOST, S1, S2, S3, ARENDA, PRODAZHA,
  CENA, ED, TEL1, TEL2, GOD, STENI, OHRANA, KOMM2, CB1, CB33, DATEINP, DATEPROZV, FLAG4, USERLOGIN, STATUS, KOMMTEXT)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Киев', 'Печерский', 'Лесная', '5', 2, 3, 9, 54.5, 32, 8, 0, 1,
  65000, 'дол', '0501112233', '0671234567', 1968, 'Кирпич', 'Хрущевка', 'у парка', 'торг', 'Ольмарикон', 'NOW', 'NOW', 1,
  'olga', 'действует', 'Хозяйка, звонить вечером');
INSERT INTO KV (ID, REGION, GOROD, ADMRAYON, STREET, DOM, KOMNAT, ETAZH, ETAZHNOST, S1, S2, S3, ARENDA, PRODAZHA,
  CENA_AR, ED_AR, TEL1, DATEINP, FLAG4, USERLOGIN, STATUS, CB33)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Киев', 'Оболонский', 'Героев Сталинграда', '12', 1, 7, 16, 38, 18, 9,
  1, 0, 400, 'дол', '0937776655', 'NOW', 0, 'ivan', 'свободна', 'Газета');
INSERT INTO KV (ID, REGION, GOROD, ADMRAYON, STREET, DOM, KOMNAT, ETAZH, ETAZHNOST, S1, ARENDA, PRODAZHA,
  CENA, ED, TEL1, TEL3, DATEINP, FLAG4, USERLOGIN, CB33)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Киев', 'Печерский', 'Лесная', '7', 3, 2, 5, 72, 0, 1,
  98000, 'дол', '0679990001', '0501112233', 'NOW', 0, 'anna', 'Интернет');
INSERT INTO DOM (ID, REGION, GOROD, ADMRAYON, STREET, DOM, TYPEOBJ, CENA, ED, S, SUCHASTKA, TEL1, PRODAZHA, DATEINP, USERLOGIN)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Бровары', '', 'Садовая', '14', 'дом', 120000, 'дол', 140, 10,
  '0509876543', 1, 'NOW', 'olga');
INSERT INTO UCHASTOK (ID, REGION, GOROD, STREET, S, CENASOTKA, CENAALL, ED, TEL1, PRODAZHA, DATEINP, USERLOGIN)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Ирпень', 'Лесная', 12, 1500, 18000, 'дол', '0981112200', 1, 'NOW', 'ivan');
INSERT INTO OFFICE (ID, GOROD, BEREG, ADMRAYON, STREET, NUMDOM, S, CENAAREMDIM2, CENAAREMDIALL, ED_AR, TEL1, ARENDA,
  CB4, CB18, DATEINP, USERLOGIN, STATUS, ISTOCHNIK)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Киев', 'Шевченковский', 'Владимирская', '40', 120, 25.5, 3000, 'дол',
  '0445551122', 1, 'бизнес-центр', 'отдельный вход', 'NOW', 'olga', 'свободна', 'Ольмарикон');
INSERT INTO SKLAD (ID, GOROD, BEREG, ADMRAYON, STREET, NUMDOM, S, CENAAREMDIALL, ED_AR, TEL1, ARENDA, CBARENDA2,
  CB10, CB45, DATEINP, USERLOGIN, ISTOCHNIK)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская обл.', 'Киев', 'Дарницкий', 'Промышленная', '3', 800, 4000, 'дол',
  '0445551122', 1, 1, 'отдельно стоящее', 'авторампа', 'NOW', 'ivan', 'Газета');
INSERT INTO POMESHENIE (ID, GOROD, BEREG, ADMRAYON, STREET, NUMDOM, S, CENAPROD, ED_PR, TEL1, PRODAZHA, OBORUDOVANIE,
  CB33, CB14, DATEINP, USERLOGIN)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Киев правый', 'Соломенский', 'Гарматная', '8', 350, 210000, 'дол',
  '0445551122', 1, 'цех', 'Ольмарикон', 'первый', 'NOW', 'anna');
INSERT INTO MAGAZIN (ID, GOROD, BEREG, ADMRAYON, STREET, NUMDOM, S, CENAAREMDIALL, ED_AR, TEL1, ARENDA, CB9, CB27,
  DATEINP, USERLOGIN, ISTOCHNIK)
VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Киевская область', 'Киев', 'Оболонский', 'Оболонский пр-т', '21', 85, 2500, 'дол',
  '0671230099', 1, 'в жилом доме', 'первый', 'NOW', 'olga', 'Интернет');
COMMIT;
