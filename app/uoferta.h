#pragma once
// The offer editor: the administrator filters the article catalogue, takes an article over
// into the edit panel, may change its price and menu code for the date, and adds it to the
// offer of the date; offer lines can be retired and new articles added to the catalogue.

#include "dac/mysql/MyAccess.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::app {

using rtl::TObject;

class Toferta_saptamanii : public ui::TForm {
  VELMORA_CLASS(Toferta_saptamanii, ui::TForm)

 public:
  explicit Toferta_saptamanii(rtl::TComponent* owner);

  ui::TEdit* Edit1 = nullptr;
  ui::TEdit* Edit2 = nullptr;
  ui::TLabel* Label16 = nullptr;
  ui::TLabel* Label9 = nullptr;
  ui::TEdit* Edit4 = nullptr;
  ui::TEdit* Edit6 = nullptr;
  ui::TEdit* Edit3 = nullptr;
  ui::TEdit* Edit5 = nullptr;
  ui::TLabel* Label6 = nullptr;
  ui::TButton* Button2 = nullptr;
  ui::TDateTimePicker* dt1 = nullptr;
  ui::TLabel* Label7 = nullptr;
  ui::TGroupBox* GroupBox3 = nullptr;
  ui::TEdit* Edit11 = nullptr;
  ui::TEdit* Edit7 = nullptr;
  ui::TEdit* Edit8 = nullptr;
  ui::TEdit* Edit9 = nullptr;
  ui::TEdit* Edit10 = nullptr;
  dac::TMyConnection* MyConnection1 = nullptr;
  dac::TMyQuery* MyQuery1 = nullptr;
  dac::TMyQuery* MyQuery7 = nullptr;
  dac::TMyQuery* add = nullptr;
  dac::TMyQuery* q2 = nullptr;

  void FormActivate(TObject* sender);
  void Edit1Change(TObject* sender);
  void Edit2Change(TObject* sender);
  void DBGrid2CellClick(ui::TColumn* column);
  void DBGrid2Enter(TObject* sender);
  void DBGrid2MouseEnter(TObject* sender);
  void dt1Change(TObject* sender);
  // ">>": the panel's article into the offer of the date.
  void Button2Click(TObject* sender);
  // "-sterg-": retires the selected offer line.
  void Button7Click(TObject* sender);
  // "+art": proposes the next article code and opens the new-article panel.
  void Button3Click(TObject* sender);
  // "ADD": the new article into the catalogue.
  void Button5Click(TObject* sender);
  // "exit": hides the new-article panel.
  void Button4Click(TObject* sender);
  // "-GATA-".
  void Button1Click(TObject* sender);
  void FormClose(TObject* sender, rtl::TCloseAction& action);

  static void DefineMethods(rtl::TMethodTable& table);

 protected:
  void Loaded() override;

 private:
  // The catalogue filtered by both boxes, then the panel filled from its first article.
  void filterCatalogue();
  // The panel from the catalogue's current article, English name included; ">>" is
  // enabled only when there is one.
  void fillPanel();
  void loadOffer();
};

extern Toferta_saptamanii* oferta_saptamanii;

}  // namespace velmora::app
