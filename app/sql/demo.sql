-- A small demo data set, dated from the server's current date so that its week is always
-- the live one: the persons with their user names, passwords and card codes, the article
-- catalogue (codes 1001 to 1042), this week's offer in every menu code and the settings row.
SET NAMES utf8mb4;

INSERT INTO cards (row_id, nume, limba, subventie, codcard, cod2, snume, spass, sters) VALUES
  (1, 'Ana Popescu',     'RO', 'da', '0001234567', NULL,         'ana',   '1234',  'N'),
  (2, 'Mihai Ionescu',   'EN', 'nu', '0002345678', '0009990001', 'mihai', '',      'N'),
  (3, 'Elena Dumitru',   'RO', 'da', '0003456789', NULL,         'elena', 'lapte', 'N'),
  (4, 'Radu Georgescu',  'RO', 'NU', '0005550000', NULL,         'radu',  'radu1', 'N'),
  (5, 'Ioana Marin',     'RO', 'da', '0005678901', '0005550000', 'ioana', 'mar',   'N'),
  (6, 'Vasile Plecat',   'RO', 'nu', '0006666666', NULL,         'vasile', 'x',    'D');

INSERT INTO art (codart, denu, denu2, pret, gest, grupa) VALUES
  ('1001', 'Ciorba de perisoare',        'Meatball sour soup',        9.50, 2, 'F1'),
  ('1002', 'Supa crema de legume',       'Cream of vegetable soup',   8.00, 2, 'F1'),
  ('1003', 'Ciorba de burta',            'Tripe soup',               11.00, 2, 'F1'),
  ('1004', 'Supa de pui cu taitei',      'Chicken noodle soup',       8.50, 2, 'F1'),
  ('1005', 'Ciorba de fasole',           'Bean soup',                 7.50, 2, 'F1'),
  ('1006', 'Sarmale cu mamaliguta',      'Cabbage rolls with polenta', 24.00, 2, 'F2'),
  ('1007', 'Snitel de pui',              'Chicken schnitzel',        19.00, 2, 'F2'),
  ('1008', 'Tocana de vita',             'Beef stew',                26.00, 2, 'F2'),
  ('1009', 'Musaca de cartofi',          'Potato moussaka',          21.00, 2, 'F2'),
  ('1010', 'Pulpe de pui la cuptor',     'Roast chicken legs',       18.00, 2, 'F2'),
  ('1011', 'Ficatei cu ceapa',           'Chicken livers with onion', 17.00, 2, 'F2'),
  ('1012', 'Chiftele marinate',          'Marinated meatballs',      18.50, 2, 'F2'),
  ('1013', 'Friptura de porc',           'Roast pork',               23.00, 2, 'F2'),
  ('1014', 'Peste pane',                 'Breaded fish',             22.00, 2, 'F2'),
  ('1015', 'Paste carbonara',            'Pasta carbonara',          20.00, 2, 'F2'),
  ('1016', 'Ardei umpluti',              'Stuffed peppers',          21.50, 2, 'F2'),
  ('1017', 'Fasole cu carnati',          'Beans with sausages',      19.50, 2, 'F2'),
  ('1018', 'Mici cu mustar',             'Grilled rolls with mustard', 16.00, 2, 'T'),
  ('1019', 'Ceafa la gratar',            'Grilled pork neck',        25.00, 2, 'T'),
  ('1020', 'Piept de pui la gratar',     'Grilled chicken breast',   22.50, 2, 'T'),
  ('1021', 'Carnati de casa',            'Home-made sausages',       18.00, 2, 'T'),
  ('1022', 'Piure de cartofi',           'Mashed potatoes',           6.00, 2, 'G'),
  ('1023', 'Orez cu legume',             'Rice with vegetables',      6.50, 2, 'G'),
  ('1024', 'Cartofi prajiti',            'French fries',              7.00, 2, 'G'),
  ('1025', 'Legume la abur',             'Steamed vegetables',        7.50, 2, 'G'),
  ('1026', 'Salata de varza',            'Cabbage salad',             4.00, 2, 'S'),
  ('1027', 'Muraturi asortate',          'Mixed pickles',             4.50, 2, 'S'),
  ('1028', 'Salata de rosii',            'Tomato salad',              5.00, 2, 'S'),
  ('1029', 'Papanasi cu smantana',       'Cheese doughnuts with cream', 12.00, 2, 'D'),
  ('1030', 'Clatite cu gem',             'Pancakes with jam',         9.00, 2, 'D'),
  ('1031', 'Cozonac',                    'Sweet bread',               6.00, 2, 'D'),
  ('1032', 'Ghiveci calugaresc',         'Vegetable stew',           15.00, 2, 'V1'),
  ('1033', 'Fasole batuta',              'Bean dip with onions',     12.00, 2, 'V2'),
  ('1034', 'Zacusca cu paine',           '',                         10.00, 2, 'V1'),
  ('1035', 'Salata de boeuf',            'Beef salad',               13.00, 2, 'SA'),
  ('1036', 'Salata greceasca',           'Greek salad',              14.00, 2, 'SA'),
  ('1037', 'Costita afumata cu varza',   'Smoked ribs with cabbage', 27.00, 2, 'POR'),
  ('1038', 'Tochitura',                  'Pork and sausage stew',    26.00, 2, 'POR'),
  ('1039', 'Frigarui de pui',            'Chicken skewers',          21.00, 2, 'PUI'),
  ('1040', 'Ciulama de pui',             'Chicken in cream sauce',   20.00, 2, 'PUI'),
  ('1041', 'Pastrav la gratar',          'Grilled trout',            29.00, 2, 'PES'),
  ('1042', 'Tocanita de miel halal',     'Halal lamb stew',          28.00, 2, 'HAL');

INSERT INTO artceco (codart, ceco)
  SELECT codart, CONCAT('CC-', grupa) FROM art;

-- The standard menu (F1, F2, T, G, S, D) is offered on each working day of this week; the
-- other menus are listed whatever their date, so one line each on Monday is enough.
INSERT INTO pozoferta (data, codart, denu, denu2, pret, grupa)
  SELECT CURDATE() - INTERVAL WEEKDAY(CURDATE()) DAY + INTERVAL d.n DAY, a.codart, a.denu, a.denu2, a.pret, a.grupa
  FROM art a
  JOIN (SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) d
  WHERE a.grupa IN ('F1', 'F2', 'T', 'G', 'S', 'D')
  ORDER BY d.n, a.codart;

INSERT INTO pozoferta (data, codart, denu, denu2, pret, grupa)
  SELECT CURDATE() - INTERVAL WEEKDAY(CURDATE()) DAY, codart, denu, denu2, pret, grupa
  FROM art
  WHERE grupa NOT IN ('F1', 'F2', 'T', 'G', 'S', 'D')
  ORDER BY codart;

-- The week is this week, and last Friday is the last closed day, so every day of it is open.
INSERT INTO para (dataazi, datalastanulare, datalastexport, emailzi, emailzisubiect)
  SELECT CURDATE() - INTERVAL WEEKDAY(CURDATE()) DAY,
         CURDATE() - INTERVAL WEEKDAY(CURDATE()) + 3 DAY,
         CURDATE() - INTERVAL WEEKDAY(CURDATE()) + 3 DAY,
         'bucatarie@example.com,cantina@example.com',
         'Comenzi online pentru ';
