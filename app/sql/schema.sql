-- The order database: persons and cards, order lines, the offer, the article catalogue,
-- the articles' cost centres and the one settings row. Nothing is ever removed: `sters`
-- is 'N' for live rows and 'D' for retired ones.
SET NAMES utf8mb4;

DROP TABLE IF EXISTS cards, pozorder, pozoferta, art, artceco, para;

CREATE TABLE cards (
  row_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  nume VARCHAR(100) NOT NULL DEFAULT '',
  limba VARCHAR(2) NOT NULL DEFAULT 'RO',
  subventie VARCHAR(10) NOT NULL DEFAULT 'nu',
  codcard VARCHAR(40) NULL,
  cod2 VARCHAR(40) NULL,
  snume VARCHAR(40) NULL,
  spass VARCHAR(40) NULL,
  sters CHAR(1) NOT NULL DEFAULT 'N',
  KEY cards_codcard (codcard),
  KEY cards_cod2 (cod2),
  KEY cards_snume (snume)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One line per tap on a dish tile; the kiosk writes neither `cant` nor, for the menus
-- outside the standard one, `seria`.
CREATE TABLE pozorder (
  row_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  data DATE NOT NULL,
  ridadr INT NOT NULL,
  codart VARCHAR(20) NOT NULL,
  denu VARCHAR(200) NOT NULL DEFAULT '',
  gest INT NOT NULL DEFAULT 2,
  pret DECIMAL(10,2) NOT NULL DEFAULT 0,
  cant DECIMAL(10,3) NOT NULL DEFAULT 1,
  seria VARCHAR(20) NOT NULL DEFAULT '',
  sters CHAR(1) NOT NULL DEFAULT 'N',
  KEY pozorder_day_person (data, ridadr),
  KEY pozorder_day_slot (data, seria)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE pozoferta (
  row_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  data DATE NOT NULL,
  codart VARCHAR(20) NOT NULL,
  denu VARCHAR(200) NOT NULL DEFAULT '',
  denu2 VARCHAR(200) NOT NULL DEFAULT '',
  pret DECIMAL(10,2) NOT NULL DEFAULT 0,
  grupa VARCHAR(10) NOT NULL DEFAULT '',
  sters CHAR(1) NOT NULL DEFAULT 'N',
  KEY pozoferta_day_menu (data, grupa),
  KEY pozoferta_menu (grupa)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An article code names one article, so a new article cannot take a code in use.
CREATE TABLE art (
  row_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  codart VARCHAR(20) NOT NULL,
  denu VARCHAR(200) NOT NULL DEFAULT '',
  denu2 VARCHAR(200) NOT NULL DEFAULT '',
  pret DECIMAL(10,2) NOT NULL DEFAULT 0,
  gest INT NOT NULL DEFAULT 2,
  grupa VARCHAR(10) NOT NULL DEFAULT '',
  sters CHAR(1) NOT NULL DEFAULT 'N',
  UNIQUE KEY art_codart (codart),
  KEY art_denu (denu)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE artceco (
  codart VARCHAR(20) NOT NULL PRIMARY KEY,
  ceco VARCHAR(20) NOT NULL DEFAULT ''
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row, read and written without a WHERE clause.
CREATE TABLE para (
  dataazi DATE NOT NULL,
  datalastanulare DATE NOT NULL,
  datalastexport DATE NOT NULL,
  emailzi VARCHAR(500) NOT NULL DEFAULT '',
  emailzisubiect VARCHAR(200) NOT NULL DEFAULT ''
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
