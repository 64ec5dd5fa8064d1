#pragma once

#include "viewmodels/ViewModelBase.h"

#include <QUuid>

namespace OstranaTest {

// A view model of the kind a test chooses that answers nothing: what other
// view models see of a display coming and going.
class FakeViewModel : public ViewModelBase
{
public:
    explicit FakeViewModel(ViewModelType::Enum type, ExperimentUID id = ExperimentUID(QUuid::createUuid()))
        : ViewModelBase(id, type)
    {
    }

    void HandleRequest(const rapidjson::Value&, JSONDocument&) override {}
    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}
};

} // namespace OstranaTest
