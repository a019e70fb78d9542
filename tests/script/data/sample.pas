program Sample;
uses 'lib.pas';
const Limit = 10;
var i, total: Integer = 0;
    names: array[0..2] of String;
    grid: array[3, 1..4] of Integer;

procedure Greet(const Who: String; var Count: Integer = 1);
begin
  Count := Count + 1;
  ShowMessage('Hello, ' + Who + '! It''s "fine" & <ok>');
end;

function Twice(X: Extended): Extended;
begin
  Result := X * 2;
end;

begin
  for i := 1 to Limit do
    total := total + i;
  for i := Limit downto 1 do ;
  while total > 0 do begin total := total div 2; if total mod 3 = 0 then break else continue end;
  repeat i := i - 1 until (i <= 0) or not (i in [1, 3..5]);
  try
    Greet(names[0], total);
  except
    exit
  end;
  try total := 1 finally total := 2 end;
  case i of
    1, 2: total := 0;
    3..9: begin end;
  else
    total := -1;
  end;
  with Form1, Button1 do Caption := 'x' + #13#10;
  grid[1, 2] := $FF shl 2;
  total := Round(Twice(2.5e1)) xor <frxDBDataset1."sval">;
  @Greet;
end.
