#pragma once
// Tests whose reports sit on a form and travel in the form's description, as the
// administration screen's reports do: the report test classes, the user dataset and the
// form's own class are registered by name so that reading the description finds them.

#include <gtest/gtest.h>

#include "platform/rtl/ClassInfo.h"
#include "platform/ui/Forms.h"
#include "report/core/frxDataSet.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report::test {

// A form that holds reports and nothing else.
class TReportsModule : public ui::TForm {
  VELMORA_CLASS(TReportsModule, ui::TForm)

 public:
  explicit TReportsModule(rtl::TComponent* owner) : ui::TForm(owner) {}
};

template <class TFormClass = TReportsModule>
class ReportOnFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    rtl::RegisterClasses({&TfrxUserDataSet::StaticClass(), &TFormClass::StaticClass()});
  }
};

}  // namespace velmora::report::test
