#pragma once

#include "dbcClasses.h"

#include <cstdint>
#include <string>

namespace velk::kit {

class TComparison;

// What one object kind does differently from the shared rules of a
// comparison. Each kind's own file fills one of these and registers it with
// a TKindRegistration at start-up, so the shared rules never switch on a kind
// and a new kind is added in its own file (and the step table) only. An empty
// hook means the shared behaviour.
struct TKindHooks {
    // Creation text (GetCreateSQL); the model object's own text when empty.
    std::string (*CreateSQL)(const TRenderContext& rc, const TDbObj& object) = nullptr;
    // The text EmitCreate writes (GetAddSQL); the creation text when empty.
    std::string (*AddSQL)(const TRenderContext& rc, const TDbObj& object) = nullptr;
    // Drop text; the model object's own text when empty.
    std::string (*DropSQL)(const TRenderContext& rc, const TDbObj& object) = nullptr;
    // The text a comparison compares to tell whether the object changed
    // (CompareText); none for kinds compared field by field.
    std::string (*CompareSQL)(const TRenderContext& rc, const TDbObj& object) = nullptr;

    void (*EmitCreate)(TComparison& c, TDbObj& object) = nullptr;
    // Appends the statement that creates a missing object (with its
    // descriptions); the shared form writes AddSQL as a plain statement.
    void (*WriteCreate)(TComparison& c, TDbObj& object) = nullptr;
    void (*CreatePrerequisites)(TComparison& c, TDbObj& object) = nullptr;
    void (*AfterCreate)(TComparison& c, TDbObj& object) = nullptr;
    void (*EmitDrop)(TComparison& c, TDbObj& object) = nullptr;
    void (*DropDependents)(TComparison& c, TDbObj& object) = nullptr;
    // Runs just before the drop statement (e.g. a view's columns go with it).
    void (*BeforeDropStatement)(TComparison& c, TDbObj& object) = nullptr;
    void (*AfterDrop)(TComparison& c, TDbObj& object) = nullptr;
    // An object of this kind uses one that is dropped or changed: it lets go
    // (a body emptied, a view dropped, a grant marked). True when it did.
    bool (*ReleaseUse)(TComparison& c, TDbObj& user, TDbObj& used) = nullptr;
};

// The hooks of an object kind (ObjType); all empty for a kind that has none.
const TKindHooks& KindHooks(std::uint8_t objType);

// One per kind file: registers the kind's hooks for the ObjTypes given.
struct TKindRegistration {
    TKindRegistration(std::initializer_list<std::uint8_t> objTypes, const TKindHooks& hooks);
};

// Adapters from a kind's typed functions to the hooks' shape.
template <class T, void (*F)(TComparison&, T&)> void Hook(TComparison& c, TDbObj& object) {
    F(c, static_cast<T&>(object));
}
template <class T, std::string (*F)(const TRenderContext&, const T&)>
std::string TextHook(const TRenderContext& rc, const TDbObj& object) {
    return F(rc, static_cast<const T&>(object));
}

} // namespace velk::kit
