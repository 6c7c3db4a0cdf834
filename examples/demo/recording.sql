-- A small recording database of the order-entry program in workspace/:
-- two executions of ORDERS.QX, the first running through all three sources
-- (Main -> OrderTotal -> ApplyTax, two calls deep, then PrintInvoice), the
-- second interrupted after four steps.
--
-- Build it with:  sqlite3 tmp.rpl < recording.sql
--
-- Conventions of this recording: one TIMELINE row (step) per stack moment,
-- with the same id; a variable change is recorded at the step after the line
-- that made it, as the replay shows it when stopped on that step.

CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER);
CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER, VALUEID INTEGER,
                                   STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);

BEGIN;

-- Sources, as the server records their names.
INSERT INTO SOURCE VALUES
  (1, 'ORDERS.QX',  '2023-12-15 04:30:12'),
  (2, 'TAXES.QX',   '2023-12-14 17:02:45'),
  (3, 'INVOICE.QX', '2023-12-15 04:31:08');

-- Frames: one per function of a source.
INSERT INTO STACK_FRAME VALUES
  (1, 1, 'MAIN'),
  (2, 1, 'ORDERTOTAL'),
  (3, 2, 'APPLYTAX'),
  (4, 3, 'PRINTINVOICE');

-- Moments: (id, frame, line, stack level, step, time stamp in milliseconds).
-- Execution 1.
INSERT INTO STACK_MOMENT VALUES
  ( 1, 1,  7, 1,  1, 1702614787000),  -- Main: LOCAL aItems := ...
  ( 2, 1,  8, 1,  2, 1702614787002),  -- LOCAL oCustomer := Object()
  ( 3, 1,  9, 1,  3, 1702614787003),  -- LOCAL nTotal := 0
  ( 4, 1, 11, 1,  4, 1702614787005),  -- oCustomer:cName := ...
  ( 5, 1, 12, 1,  5, 1702614787006),  -- oCustomer:oAddress := Object()
  ( 6, 1, 13, 1,  6, 1702614787008),  -- oCustomer:oAddress:cCity := ...
  ( 7, 1, 14, 1,  7, 1702614787009),  -- nOrderCount := nOrderCount + 1
  ( 8, 1, 15, 1,  8, 1702614787011),  -- nTotal := OrderTotal( aItems )
  ( 9, 2, 20, 2,  9, 1702614787013),  -- OrderTotal: LOCAL nTotal := 0
  (10, 2, 21, 2, 10, 1702614787014),  -- LOCAL nIndex
  (11, 2, 23, 2, 11, 1702614787016),  -- FOR nIndex := 1 TO Len( aItems )
  (12, 2, 24, 2, 12, 1702614787017),  -- nTotal := nTotal + aItems[ nIndex ]
  (13, 2, 25, 2, 13, 1702614787018),  -- NEXT
  (14, 2, 24, 2, 14, 1702614787018),  -- (same millisecond as the step before)
  (15, 2, 25, 2, 15, 1702614787019),
  (16, 2, 24, 2, 16, 1702614787020),
  (17, 2, 25, 2, 17, 1702614787021),
  (18, 2, 26, 2, 18, 1702614787022),  -- nTotal := ApplyTax( nTotal )
  (19, 3,  6, 3, 19, 1702614787024),  -- ApplyTax: LOCAL nTaxed
  (20, 3,  8, 3, 20, 1702614787025),  -- nTaxed := Round( ... )
  (21, 3,  9, 3, 21, 1702614787027),  -- RETURN nTaxed
  (22, 2, 27, 2, 22, 1702614787028),  -- OrderTotal: RETURN nTotal
  (23, 1, 16, 1, 23, 1702614787030),  -- Main: PrintInvoice( oCustomer, nTotal )
  (24, 4,  4, 2, 24, 1702614787031),  -- PrintInvoice: LOCAL cLine
  (25, 4,  6, 2, 25, 1702614787033),  -- cLine := ...
  (26, 4,  7, 2, 26, 1702614787035),  -- ? cLine
  (27, 4,  8, 2, 27, 1702614787036),  -- RETURN NIL
  (28, 1, 17, 1, 28, 1702614787038);  -- Main: RETURN NIL
-- Execution 2: interrupted in Main.
INSERT INTO STACK_MOMENT VALUES
  (101, 1,  7, 1, 101, 1702615012400),
  (102, 1,  8, 1, 102, 1702615012401),
  (103, 1,  9, 1, 103, 1702615012403),
  (104, 1, 11, 1, 104, 1702615012404);

-- Steps: each names its execution (TARGETID) and its current moment.
INSERT INTO TIMELINE (ID, TARGETID, CURRENTSTACKMOMENTID)
  SELECT TIMELINEID, CASE WHEN ID < 100 THEN 1 ELSE 2 END, ID FROM STACK_MOMENT;

-- Variables: (id, storage class, name, tree level). Members and elements
-- have a tree level below their container.
INSERT INTO VARIABLE VALUES
  ( 1, 'STATIC',  'NORDERCOUNT', 0),
  ( 2, 'PUBLIC',  'CCOMPANY',    0),
  ( 3, 'LOCAL',   'AITEMS',      0),  -- Main
  ( 4, 'LOCAL',   '[1]',         1),
  ( 5, 'LOCAL',   '[2]',         1),
  ( 6, 'LOCAL',   '[3]',         1),
  ( 7, 'LOCAL',   'OCUSTOMER',   0),
  ( 8, 'LOCAL',   'NTOTAL',      0),
  ( 9, 'LOCAL',   'CNAME',       1),  -- oCustomer:cName
  (10, 'LOCAL',   'OADDRESS',    1),  -- oCustomer:oAddress
  (11, 'LOCAL',   'CCITY',       2),  -- oCustomer:oAddress:cCity
  (12, 'LOCAL',   'AITEMS',      0),  -- OrderTotal's parameter
  (13, 'LOCAL',   '[1]',         1),
  (14, 'LOCAL',   '[2]',         1),
  (15, 'LOCAL',   '[3]',         1),
  (16, 'LOCAL',   'NTOTAL',      0),  -- OrderTotal
  (17, 'LOCAL',   'NINDEX',      0),
  (18, 'PRIVATE', 'NTAXRATE',    0),
  (19, 'LOCAL',   'NAMOUNT',     0),  -- ApplyTax
  (20, 'LOCAL',   'NTAXED',      0),
  (21, 'LOCAL',   'NTOTAL',      0),  -- PrintInvoice's parameter
  (22, 'LOCAL',   'CLINE',       0),
  (31, 'STATIC',  'NORDERCOUNT', 0),  -- execution 2
  (32, 'PUBLIC',  'CCOMPANY',    0),
  (33, 'LOCAL',   'AITEMS',      0),
  (34, 'LOCAL',   '[1]',         1),
  (35, 'LOCAL',   '[2]',         1),
  (36, 'LOCAL',   'OCUSTOMER',   0);

-- Value changes: (id, variable, step, parent variable or 0, type, value).
-- Written into a scratch table so that each change reads as one line; it
-- fills VARIABLE_VALUE and VARIABLEMOMENTENTITY (the moment of a step has
-- the step's id).
CREATE TEMP TABLE CHANGE (ID INTEGER, VARIABLEID INTEGER, STEP INTEGER, PARENTID INTEGER,
                          TYPE TEXT, VALUEASSTRING TEXT);
INSERT INTO CHANGE VALUES
  ( 1,  1,  1,  0, 'Numeric',   '0'),
  ( 2,  2,  1,  0, 'Character', 'Acme Trading'),
  ( 3,  3,  2,  0, 'Array',     ''),
  ( 4,  4,  2,  3, 'Numeric',   '12.50'),
  ( 5,  5,  2,  3, 'Numeric',   '7.25'),
  ( 6,  6,  2,  3, 'Numeric',   '30.00'),
  ( 7,  7,  3,  0, 'Object',    ''),
  ( 8,  8,  4,  0, 'Numeric',   '0'),
  ( 9,  9,  5,  7, 'Character', 'Maria Souza'),
  (10, 10,  6,  7, 'Object',    ''),
  (11, 11,  7, 10, 'Character', 'Lisbon'),
  (12,  1,  8,  0, 'Numeric',   '1'),
  (13, 12,  9,  0, 'Array',     ''),
  (14, 13,  9, 12, 'Numeric',   '12.50'),
  (15, 14,  9, 12, 'Numeric',   '7.25'),
  (16, 15,  9, 12, 'Numeric',   '30.00'),
  (17, 16, 10,  0, 'Numeric',   '0'),
  (18, 17, 12,  0, 'Numeric',   '1'),
  (19, 16, 13,  0, 'Numeric',   '12.50'),
  (20, 17, 14,  0, 'Numeric',   '2'),
  (21, 16, 15,  0, 'Numeric',   '19.75'),
  (22, 17, 16,  0, 'Numeric',   '3'),
  (23, 16, 17,  0, 'Numeric',   '49.75'),
  (24, 17, 18,  0, 'Numeric',   '4'),
  (25, 18, 19,  0, 'Numeric',   '0.23'),
  (26, 19, 19,  0, 'Numeric',   '49.75'),
  (27, 20, 21,  0, 'Numeric',   '61.19'),
  (28, 16, 22,  0, 'Numeric',   '61.19'),
  (29,  8, 23,  0, 'Numeric',   '61.19'),
  (30, 21, 24,  0, 'Numeric',   '61.19'),
  (31, 22, 26,  0, 'Character', 'Acme Trading: Maria Souza   61.19'),
  (41, 31, 101, 0, 'Numeric',   '0'),
  (42, 32, 101, 0, 'Character', 'Acme Trading'),
  (43, 33, 102, 0, 'Array',     ''),
  (44, 34, 102, 33, 'Numeric',  '99.90'),
  (45, 35, 102, 33, 'Numeric',  '4.10'),
  (46, 36, 103, 0, 'Object',    '');

INSERT INTO VARIABLE_VALUE (ID, TYPE, VALUEASSTRING)
  SELECT ID, TYPE, VALUEASSTRING FROM CHANGE;
INSERT INTO VARIABLEMOMENTENTITY (ID, VARIABLEID, VALUEID, STACKMOMENTID, TIMELINESTARTID, PARENTID)
  SELECT ID, VARIABLEID, ID, STEP, STEP, PARENTID FROM CHANGE;
DROP TABLE CHANGE;

COMMIT;
