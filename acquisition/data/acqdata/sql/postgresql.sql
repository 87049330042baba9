-- Acquisition database "TessaroDB" on PostgreSQL. Names are unquoted, so the server
-- keeps them in lower case; the programs' statements and field lookups do
-- not depend on case. Every statement may run again
-- on an existing database (first start runs this script each time).
-- Texts are VARCHAR; NULL stands for the empty text.

CREATE TABLE IF NOT EXISTS Patient (
    Patient_ID VARCHAR(64) PRIMARY KEY,
    Last_Name VARCHAR(259),
    First_Name VARCHAR(259),
    Birth_Date VARCHAR(8),
    Sex VARCHAR(16),
    Breed VARCHAR(259),
    ClientFirstName VARCHAR(259),
    Neuter VARCHAR(16)
);

CREATE TABLE IF NOT EXISTS Study (
    Study_Instance_UID VARCHAR(64) PRIMARY KEY,
    Patient_ID VARCHAR(64),
    Study_Date VARCHAR(8),
    Study_Time VARCHAR(16),
    Study_ID VARCHAR(16),
    Accession_Number VARCHAR(16),
    Study_Description VARCHAR(259)
);
CREATE INDEX IF NOT EXISTS Study_Patient_ID ON Study (Patient_ID);

CREATE TABLE IF NOT EXISTS Series (
    Series_Instance_UID VARCHAR(64) PRIMARY KEY,
    Study_Instance_UID VARCHAR(64),
    Series_Number INTEGER,
    Series_Date VARCHAR(8),
    Series_Time VARCHAR(16),
    Modality VARCHAR(16),
    Body_Part_Examined VARCHAR(64),
    Protocol_Name VARCHAR(259)
);
CREATE INDEX IF NOT EXISTS Series_Study_Instance_UID ON Series (Study_Instance_UID);

CREATE TABLE IF NOT EXISTS Image (
    SOP_Instance_UID VARCHAR(64) PRIMARY KEY,
    Series_Instance_UID VARCHAR(64),
    Archived SMALLINT,
    Storage1 VARCHAR(64),
    Storage2 VARCHAR(64),
    Storage3 VARCHAR(64),
    Storage4 VARCHAR(64)
);
CREATE INDEX IF NOT EXISTS Image_Series_Instance_UID ON Image (Series_Instance_UID);

-- Rows are inserted by column position: keep this column order.
-- Password holds an Argon2id hash string, never the password itself.
CREATE TABLE IF NOT EXISTS Users (
    UserID SERIAL PRIMARY KEY,
    UserName VARCHAR(64),
    Password VARCHAR(128),
    FirstName VARCHAR(64),
    LastName VARCHAR(64),
    Permission SMALLINT,
    Active SMALLINT,
    CreatedDate TIMESTAMP(0) DEFAULT LOCALTIMESTAMP(0)
);

CREATE TABLE IF NOT EXISTS Facility (
    Facility_Name VARCHAR(259),
    Facility_Address VARCHAR(259),
    City VARCHAR(259),
    State VARCHAR(259),
    ZIP VARCHAR(64),
    Country VARCHAR(259),
    Facility_Phone VARCHAR(64),
    Facility_Fax VARCHAR(64),
    Facility_Type SMALLINT,
    Dept_Supervisor_Name VARCHAR(259),
    Dept_Supervisor_Phone VARCHAR(64),
    Dept_Supervisor_EMail VARCHAR(259),
    PACS_Admin_Name VARCHAR(259),
    PACS_Admin_Phone VARCHAR(64),
    PACS_Admin_EMail VARCHAR(259),
    Tessaro_Contact_Name VARCHAR(259),
    Tessaro_Contact_Phone VARCHAR(64),
    Tessaro_Contact_EMail VARCHAR(259),
    Room1_XRay_Mafr VARCHAR(259),
    Room1_XRay_Model VARCHAR(259),
    Room2_XRay_Mafr VARCHAR(259),
    Room2_XRay_Model VARCHAR(259),
    Room3_XRay_Mafr VARCHAR(259),
    Room3_XRay_Model VARCHAR(259),
    Room4_XRay_Mafr VARCHAR(259),
    Room4_XRay_Model VARCHAR(259)
);

CREATE TABLE IF NOT EXISTS Maintenance (
    Scanner_ID VARCHAR(32),
    Last_Calibration_LO TIMESTAMP(0),
    Last_Calibration_HI TIMESTAMP(0),
    Last_Belt_Cleaning TIMESTAMP(0)
);
CREATE INDEX IF NOT EXISTS Maintenance_Scanner_ID ON Maintenance (Scanner_ID);

CREATE TABLE IF NOT EXISTS Scanners (
    Scanner_ID VARCHAR(32) PRIMARY KEY,
    Scans INTEGER NOT NULL DEFAULT 0,
    Erases INTEGER NOT NULL DEFAULT 0,
    Errors INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS Cassettes (
    Cassette_ID VARCHAR(32) PRIMARY KEY,
    Size SMALLINT,
    Scans INTEGER NOT NULL DEFAULT 0,
    Erases INTEGER NOT NULL DEFAULT 0
);

-- Scan_Key only gives each row a key, so that marking a rejected image
-- changes exactly that row.
CREATE TABLE IF NOT EXISTS Scans (
    Scan_Key SERIAL PRIMARY KEY,
    Date_Time_Scanned TIMESTAMP(0),
    Scanner_ID VARCHAR(32),
    Cassette_ID VARCHAR(32),
    Operator_ID VARCHAR(32),
    Resolution SMALLINT,
    Body_Part_View_Position VARCHAR(192),
    Exposure_Index INTEGER,
    Reject SMALLINT
);
CREATE INDEX IF NOT EXISTS Scans_Scanner_Time ON Scans (Scanner_ID, Date_Time_Scanned);
CREATE INDEX IF NOT EXISTS Scans_Cassette_Time ON Scans (Cassette_ID, Date_Time_Scanned);
