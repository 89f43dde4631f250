#pragma once

#include "dbcClasses.h"
#include "dbcKit.h"

#include <memory>

namespace velk::kit {

class TCustomExtract;

class TCustomDBStructure : public TKitComponent {
public:
    ~TCustomDBStructure() override;
    TObjs* Objs() const { return objs_.get(); }
    TCustomExtract* Extractor = nullptr; // set by the extractor that fills it
    virtual void Clear();

protected:
    std::unique_ptr<TObjs> objs_;
};

class TDBStructure : public TCustomDBStructure {
public:
    TDBStructure();
};

// Base of the extractors: events, messages, progress.
class TCustomExtract : public TKitComponent {
public:
    TCustomExtract();
    ~TCustomExtract() override;

    TProgressUpdateEvent OnProgressUpdate;
    TLogNextLineEvent OnLogNextLine;
    TErrorMessageEvent OnErrorMessage;
    TMessagePump ProcessMessages; // let the user interface breathe; may be empty

    TCustomDBStructure* DBStructure() const { return dbStructure_; }
    virtual void SetDBStructure(TCustomDBStructure* structure);
    // Called by a structure that goes away while still linked.
    void StructureDestroyed(TCustomDBStructure* structure);

    TDatabaseType DatabaseType = TDatabaseType::dbAbstract;
    TCmpObjTypes ObjectSet = TCmpObjTypes::All();
    int ProgressPosition = 0;
    int ProgressMax = 0;

    virtual TCmpObjTypes GetObjectSet() const { return ObjectSet; }
    virtual void DoProgress(int position, int maximum);
    virtual TMsgManager* GetMessages() { return &messages_; }
    // To OnErrorMessage, else to the kit's error display; always recorded as
    // an error message.
    virtual void ErrorMessage(const std::string& text);
    virtual bool ExtractDatabase();
    void LogNextLine(const std::string& text);

protected:
    void Pump() {
        if (ProcessMessages)
            ProcessMessages();
    }
    TMsgManager messages_;

private:
    TCustomDBStructure* dbStructure_ = nullptr;
};

} // namespace velk::kit
