import "lib.js";
var total = 0, names[3], grid[3, 4];

function Greet(Who, &Count) {
  Count++;
  ShowMessage("Hello, " + Who + "! It's \"fine\" & <ok>\n");
}

function Twice(X) { return X * 2; }

for (var i = 0; i < 10; i++) total += i;
while (total > 0) { total /= 2; if (total % 3 == 0) break; else continue; }
do { total--; } while (total != 0 && !(total >= 5));
try { Greet(names[0], total); } except { return; }
try total = 1; finally total = 2;
switch (total) {
  case 1, 2: total = 0;
  default: total = -1;
}
with (Form1) { Caption = "x" + Twice(2.5e1) ^ <frxDBDataset1."sval">; }
grid[1, 2] = 0xFF << 2;
delete names;
names = new TStringList();
