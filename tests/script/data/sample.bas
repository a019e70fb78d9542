Imports "lib.vb"
Dim i, total = 0, names[3] As String

Sub Greet(ByVal Who As String, ByRef Count = 1)
  Count += 1
  ShowMessage("Hello, " & Who & "! It""s fine & <ok>") ' comment
End Sub

Function Twice(X As decimal) As decimal
  Return X * 2
End Function

For i = 1 To 10 Step 2
  total = total + i : total -= 1
Next
While total > 0
  total = total \ 2
  If total Mod 3 = 0 Then Exit
Wend
Do
  i++
Loop Until i >= 5 Or Not (i <> 3)
If i = 1 Then
  total = 1
ElseIf i = 2 Then
  total = 2
Else
  total = 3
End If
Try
  Greet(names[0], total)
Catch
  Break
End Try
Select Case i
Case 1, 2:
  total = 0
Case Else:
  total = -1
End Select
With Form1
  Caption = "x" _
    & Twice(2.5e1) & <frxDBDataset1."sval">
End With
Set names = New TStringList
Delete names
