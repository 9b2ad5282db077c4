-- The shared database of the console and the tutor program on the workstations.
-- Single source of the schema: the workstation simulator and the tests create databases from it;
-- the console itself never creates or alters a table.
-- Text is UTF-8; VARCHAR(n) gives the length in characters that writers keep to.
-- Date-time columns hold ISO 8601 text, 'YYYY-MM-DD HH:MM:SS', local time.

CREATE TABLE "group" (
    ID_GROUP INTEGER PRIMARY KEY AUTOINCREMENT,
    NAME VARCHAR(40),
    DATE VARCHAR(10)
);

CREATE TABLE student (
    ID_STUDENT INTEGER PRIMARY KEY AUTOINCREMENT,
    ID_GROUP INTEGER NOT NULL,
    NAME VARCHAR(45),
    COURSE INTEGER DEFAULT -1,
    SEX VARCHAR(1) DEFAULT 'M'
);
CREATE INDEX "ID_GROUP" ON student (ID_GROUP);

CREATE TABLE config (
    param VARCHAR(25) NOT NULL,
    value VARCHAR(100) NOT NULL
);

CREATE TABLE results (
    id_result INTEGER PRIMARY KEY AUTOINCREMENT,
    id_student INTEGER,
    cpm FLOAT,
    accuracy FLOAT,
    errors FLOAT,
    duration FLOAT,
    date DATETIME
);
CREATE INDEX results_student ON results (id_student);

CREATE TABLE practice (
    ID_PRACTICE INTEGER PRIMARY KEY AUTOINCREMENT,
    CPM FLOAT,
    DATE DATETIME,
    ID_GROUP INTEGER,
    ID_STUDENT INTEGER,
    PARAMETERS VARCHAR(200),
    TYPE VARCHAR(1),
    ID_LESSON INTEGER,
    COUNT INTEGER,
    ACCURACY FLOAT,
    VARIANCE FLOAT,
    ERRORS FLOAT,
    STDEV FLOAT,
    FILENAME VARCHAR(25),
    COMPLETED FLOAT,
    DURATION FLOAT,
    AVERR FLOAT,
    AVIDX FLOAT,
    "DESC" VARCHAR(100)
);
-- A student's runs in date order: the student's history, and the latest and today's runs of everyone
-- logged in, which the console's classroom view reads every few seconds.
CREATE INDEX practice_student_date ON practice (ID_STUDENT, DATE);
-- Databases made before it have this index instead, which the console accepts too:
-- former: CREATE INDEX practice_student ON practice (ID_STUDENT)

CREATE TABLE sessions (
    id_student INTEGER,
    id_group INTEGER,
    computer_name VARCHAR(50),
    user_name VARCHAR(50),
    create_time DATETIME,
    info1 VARCHAR(50),
    info2 VARCHAR(50),
    info3 VARCHAR(50)
);
CREATE INDEX sessions_student ON sessions (id_student);

CREATE TABLE locks (
    id_student INTEGER
);
CREATE INDEX locks_student ON locks (id_student);

-- The tutor program's own per-student records. The console only deletes a removed student's rows.
CREATE TABLE bomber (id_student INTEGER, level INTEGER, score INTEGER, date DATETIME);
CREATE TABLE course (id_student INTEGER, id_lesson INTEGER, step INTEGER, completed FLOAT, date DATETIME);
CREATE TABLE exercise (id_student INTEGER, filename VARCHAR(25), cpm FLOAT, accuracy FLOAT, date DATETIME);
CREATE TABLE gallery (id_student INTEGER, picture VARCHAR(25), score INTEGER, date DATETIME);
CREATE TABLE lesson (id_student INTEGER, id_lesson INTEGER, cpm FLOAT, accuracy FLOAT, date DATETIME);
CREATE TABLE netstat (id_student INTEGER, computer_name VARCHAR(50), bytes INTEGER, date DATETIME);
CREATE TABLE statcalc (id_student INTEGER, keycode INTEGER, hits INTEGER, misses INTEGER);
CREATE TABLE statistics (id_student INTEGER, keycode INTEGER, avg_time FLOAT, errors INTEGER);
CREATE INDEX bomber_student ON bomber (id_student);
CREATE INDEX course_student ON course (id_student);
CREATE INDEX exercise_student ON exercise (id_student);
CREATE INDEX gallery_student ON gallery (id_student);
CREATE INDEX lesson_student ON lesson (id_student);
CREATE INDEX netstat_student ON netstat (id_student);
CREATE INDEX statcalc_student ON statcalc (id_student);
CREATE INDEX statistics_student ON statistics (id_student);
