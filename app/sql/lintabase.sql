-- The canteen's local database: the closed days' order lines copied from the order
-- database. `id` 3 marks a copied line; `orderok` is 'N' on every copied line.
SET NAMES utf8mb4;

DROP TABLE IF EXISTS pozorder;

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
  orderok CHAR(1) NOT NULL DEFAULT 'N',
  id INT NOT NULL DEFAULT 0,
  KEY pozorder_day_copy (data, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
