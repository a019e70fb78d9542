/*
 * Script text in a C++-like dialect, not compilable C++: try takes except or finally, one case
 * lists several values, and angle brackets enclose a data field.
 */
#include "lib.cpp"
#define Limit 10
int total = 0, names[3], grid[3][4];

void Greet(string Who, int &Count = 1) {
  Count++;
  ShowMessage("Hello, " + Who + "! It's \"fine\" & <ok>\n");
}

float Twice(float X) {
  return X * 2;
}

{
  // With Limit 10 this adds 0 to 9, so total becomes 45.
  for (int i = 0; i < Limit; i++) total += i;
  while (total > 0) { total /= 2; if (total % 3 == 0) break; else continue; }
  do { total--; } while (total != 0 && !(total >= 5));
  try { Greet(names[0], total); } except { exit; }
  try { total = 1; } finally { total = 2; }
  switch (total) {
    case 1, 2: total = 0;
    case 3: { }
    default: total = -1;
  }
  grid[1][2] = 0xFF << 2;
  Form1.Caption = "x" + Twice(2.5e1) ^ <frxDBDataset1."sval">;
  delete names;
  names = new TStringList();
  return;
}
