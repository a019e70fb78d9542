#pragma once
// An application with one empty 400 × 300 form, and a way to place controls on it.

#include <gtest/gtest.h>

#include "platform/ui/Forms.h"

namespace velmora::ui::testing {

class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    form = TCustomForm::CreateNew<TForm>(&app);
    form->SetBounds(0, 0, 400, 300);
  }

  template <class T>
  T* place(Integer left, Integer top, Integer width, Integer height, TWinControl* parent = nullptr) {
    auto* control = new T(form);
    control->SetParent(parent != nullptr ? parent : form);
    control->SetBounds(left, top, width, height);
    return control;
  }

  TApplication app{nullptr};
  TForm* form = nullptr;
};

}  // namespace velmora::ui::testing
