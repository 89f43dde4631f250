#pragma once

#include "dbcDBStructure.h"
#include "dbcDataLoss.h"
#include "dbcKit.h"
#include "dbcSQL_Exec.h"

#include <memory>
#include <string>

namespace velk::kit {

class TBackgroundExtract;
class TComparison;

// Compares a master and a target schema and fills an executor with the
// statements that bring the target to the master's structure.
class TCustomDBComparer : public TKitComponent {
public:
    TCustomDBComparer();
    ~TCustomDBComparer() override;
    virtual const char* ClassName() const { return "TCustomDBComparer"; }

    TDatabaseType DatabaseType = TDatabaseType::dbAbstract;
    TCmpObjTypes CompareObjects = TCmpObjTypes::All();
    TCustomExtract* ExtractorMaster = nullptr; // not owned
    TCustomExtract* ExtractorTarget = nullptr; // not owned
    TIBComparerOptions IBServerOptions;

    TProgressUpdateEvent OnProgressUpdate;
    TLogNextLineEvent OnLogNextLine;
    TErrorMessageEvent OnErrorMessage;
    TNotifyEvent OnBeforeExtract, OnAfterExtract;
    TNotifyEvent OnBeforeExtractTarget, OnAfterExtractTarget;
    TNotifyEvent OnBeforeExtractMaster, OnAfterExtractMaster;
    TNotifyEvent OnBeforeCompare, OnAfterCompare;

    // Run switches: reset by every Extract; an extraction with errors
    // clears CanCompare.
    bool TargetWanted = true;
    bool MasterWanted = true;
    bool CanCompare = true;

    TCustomDBStructure* DBStructureMaster() const { return master_; }
    TCustomDBStructure* DBStructureTarget() const { return target_; }
    void SetDBStructureMaster(TCustomDBStructure* structure);
    void SetDBStructureTarget(TCustomDBStructure* structure);
    TCustomSQLExec* SQLExec() const { return sqlExec_; }
    void SetSQLExec(TCustomSQLExec* exec);
    // The assigned executor, else the private one (null before the first Compare).
    TCustomSQLExec* Executor() const;
    bool ShowFullLog() const { return showFullLog_; }
    void SetShowFullLog(bool value);
    void SetIBServerOptions(const TIBServerOptions& options);

    const TConnectionOptions& ConnectionOptions() const { return connectionOptions_; }
    TMsgManager& Messages() { return messages_; }

    virtual bool Extract() { return false; }
    virtual void Compare() {}
    void ExtractAndCompare() {
        if (Extract())
            Compare();
    }
    virtual void AddScriptHeader() {}

    // How this comparer writes SQL for its present target; Compare fixes it
    // once per run.
    TRenderContext RenderContext() const;
    std::string QuoteName(const std::string& name) const;
    void LogLine(const std::string& text);
    void ReportError(const std::string& text);

protected:
    void setStructure(TCustomDBStructure*& slot, TCustomDBStructure* structure, int side);

    TCustomDBStructure* master_ = nullptr;
    TCustomDBStructure* target_ = nullptr;
    TCustomSQLExec* sqlExec_ = nullptr;
    std::unique_ptr<TSQLExec> privateExec_;
    bool showFullLog_ = true;
    TConnectionOptions connectionOptions_;
    TMsgManager messages_;
};

class TDBComparer : public TCustomDBComparer {
public:
    const char* ClassName() const override { return "TDBComparer"; }
    bool Extract() override;
    void Compare() override;
    void AddScriptHeader() override;

    // Links same-named objects of the two schemas and sets the initial marks.
    void MatchObjects();

    // Renames and drops the author means; every other drop of stored data is refused.
    TStatedChanges StatedChanges;
    // The data losses the last Compare counted on the target, allowed and refused.
    std::vector<TDataLoss> DataLosses;

private:
    // The count of a SELECT COUNT(*) on the target through its extractor's
    // connection; -1 when there is none, kCountFailed when the query fails.
    std::int64_t countOnTarget(const std::string& sql);
    bool prepareSide(TCustomExtract* extractor, TCustomDBStructure* structure,
                     const char* extractorName, const char* structureName);
    void sideExtracted(TCustomExtract* extractor, TCustomDBStructure* structure);
    bool extractSide(TCustomExtract* extractor, TCustomDBStructure* structure,
                     const char* extractorName, const char* structureName);
    // The master's extraction started on a thread of its own, or null when it
    // must be read after the target.
    std::unique_ptr<TBackgroundExtract> startMasterApart();
    void relinkSides();
};

// The settings the update installation gives its comparer: InterBase,
// Firebird 2.x texts, every kind but rules, defaults and default constraints
// (stored functions and packages included, on Firebird 3 targets), character
// sets compared, descriptions through the system tables, all kinds extracted.
void ApplyUpdateSettings(TDBComparer& comparer);

} // namespace velk::kit
