#pragma once

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryDocBase.h"

// What each kind class of document-list entry has: a factory of new entries
// carrying the kind category, the kind term, and a copy of its own class.
// `Derived::kindName()` names the kind ("document", "folder", ...).
template <class Derived> class GDataEntryDocKind : public GDataEntryDocBase {
public:
    // A new, empty entry of this kind, its kind category set.
    static std::shared_ptr<Derived> documentEntry()
    {
        auto entry = std::make_shared<Derived>();
        entry->addKindCategory(Derived::kindName());
        return entry;
    }
    static QString kind() { return GDataDocConstants::kindTerm(Derived::kindName()); }

    GDataEntryPtr copy() const override { return this->template copyAs<Derived>(); }
    QString kindTerm() const override { return kind(); }
};
