SELECT * FROM t WHERE a = :x AND b = '?' -- :y
