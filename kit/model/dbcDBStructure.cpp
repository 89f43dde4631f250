/*
 * Keeps a structure and its extractor linked both ways and unlinks them whichever goes first.
 * SetDBStructure sets the structure's Extractor, and each destructor clears the pointer the other
 * side holds, so neither keeps a dangling pointer. The extractor also passes progress, log lines
 * and errors on to optional events.
 */
#include "dbcDBStructure.h"

namespace velk::kit {

TCustomDBStructure::~TCustomDBStructure() {
    if (Extractor)
        Extractor->StructureDestroyed(this);
}

void TCustomDBStructure::Clear() {
    if (objs_)
        objs_->Clear();
}

TDBStructure::TDBStructure() {
    objs_ = std::make_unique<TObjs>();
    objs_->Structure = this;
}

TCustomExtract::TCustomExtract() = default;

TCustomExtract::~TCustomExtract() {
    if (dbStructure_ && dbStructure_->Extractor == this)
        dbStructure_->Extractor = nullptr;
}

// The old structure is unlinked only if it still points here, so a structure already taken over by
// another extractor keeps that link.
void TCustomExtract::SetDBStructure(TCustomDBStructure* structure) {
    if (dbStructure_ && dbStructure_->Extractor == this)
        dbStructure_->Extractor = nullptr;
    dbStructure_ = structure;
    if (dbStructure_)
        dbStructure_->Extractor = this;
}

void TCustomExtract::StructureDestroyed(TCustomDBStructure* structure) {
    if (dbStructure_ == structure)
        dbStructure_ = nullptr;
}

void TCustomExtract::DoProgress(int position, int maximum) {
    if (OnProgressUpdate)
        OnProgressUpdate(this, position, maximum);
}

void TCustomExtract::ErrorMessage(const std::string& text) {
    if (OnErrorMessage)
        OnErrorMessage(this, text);
    else
        ShowKitError(text);
    messages_.Add(text, mkError);
}

bool TCustomExtract::ExtractDatabase() {
    messages_.Clear();
    return false;
}

void TCustomExtract::LogNextLine(const std::string& text) {
    if (OnLogNextLine)
        OnLogNextLine(this, text);
}

} // namespace velk::kit
