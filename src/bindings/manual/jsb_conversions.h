#pragma once

// Conversions between script values and native values, used by every binding to read its
// arguments and to hand back its results.
//
// Two shapes only:
//   bool seval_to_X(const se::Value& v, X* out)    reader: always writes *out, also on failure
//                                                  (then with the reader's fallback value)
//   bool X_to_seval(const X& v, se::Value* out)    writer
// The result says whether the conversion succeeded. Nothing here throws, and no conversion leaves
// a pending script exception behind: a property getter that throws fails the conversion.
// Readers are silent except where a message is part of the interface (Mat4, TTFConfig,
// gale::Value nesting); a binding that gets false reports the failure itself.
//
// Writers hand their new object to *out without auto-rooting: the caller stores it (as a call
// result, a property, an argument) before it runs script again.
//
// Numbers that do not fit an integer never reach C++ undefined behaviour: NaN, the infinities
// and numbers outside the signed 32-bit range read as -2147483648 in the signed readers (and so
// as 0 in the 8- and 16-bit ones, which keep the low bits); the unsigned 32-bit readers wrap
// modulo 2^32 (NaN gives 0).
//
// Script arrays and array-likes are read up to kMaxConvertedElements elements; a longer one (or
// a gale::Value tree of more values than that) fails the conversion instead of exhausting memory.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_held_memory.h"
#include "engine/base/Acceleration.h"
#include "engine/base/Data.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Touch.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/extensions/ManifestAsset.h"
#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"
#include "engine/network/DownloadTask.h"

namespace gale {
class Action;
}
namespace jsb {
// jsb_action_keep.h: the script object made for an action keeps the script functions it runs.
void keepScriptCallsOf(se::Object* owner, gale::Action* action);
}  // namespace jsb

constexpr uint32_t kMaxConvertedElements = 1u << 22;
// Deepest nesting of script arrays and objects that seval_to_gevalue follows.
constexpr int kMaxGeValueDepth = 64;

// ---- Scalars ---------------------------------------------------------------------------------

// Integer readers: a Number truncated toward zero, low bits of the width kept; a Boolean is 1/0.
bool seval_to_int8(const se::Value& v, int8_t* ret);
bool seval_to_int16(const se::Value& v, int16_t* ret);
bool seval_to_int32(const se::Value& v, int32_t* ret);
bool seval_to_uint8(const se::Value& v, uint8_t* ret);
bool seval_to_uint16(const se::Value& v, uint16_t* ret);
bool seval_to_uint32(const se::Value& v, uint32_t* ret);
// Numbers only (a Boolean is refused). long, ssize and ulong carry 32-bit values; longlong
// carries the whole truncated number (exact up to 2^53).
bool seval_to_long(const se::Value& v, long* ret);
bool seval_to_longlong(const se::Value& v, long long* ret);
bool seval_to_ssize(const se::Value& v, ssize_t* ret);
bool seval_to_ulong(const se::Value& v, unsigned long* ret);
bool seval_to_float(const se::Value& v, float* ret);
bool seval_to_double(const se::Value& v, double* ret);
// The same for a module whose numbers must be finite ("finite" in its class table): NaN, the
// infinities and, for float, numbers past its range give 0 and false.
bool seval_to_finite_float(const se::Value& v, float* ret);
bool seval_to_finite_double(const se::Value& v, double* ret);
// What the readers above give for a script number, for callers that hold the number already
// (fast entries of generated functions): number_to_int32(d) is what seval_to_int32 gives for d.
int32_t number_to_int32(double d);
uint32_t number_to_uint32(double d);
uint16_t number_to_uint16(double d);
float number_to_float(double d);
// The same three readers into the fixed-width types the generated bindings declare for them.
bool seval_to_long(const se::Value& v, int32_t* ret);
bool seval_to_ulong(const se::Value& v, uint32_t* ret);
bool seval_to_longlong(const se::Value& v, int64_t* ret);
// Never fail: every kind has a truth value and a display text.
bool seval_to_boolean(const se::Value& v, bool* ret);
bool seval_to_std_string(const se::Value& v, std::string* ret);
// A URL handed to a network service: a String, nothing else. Other values (a Symbol, a Proxy,
// any other object, undefined) carry no URL text, and nothing is requested for them; `ret` is
// then empty.
bool seval_to_url(const se::Value& v, std::string* ret);
// The bytes of a typed-array view (only the view's part of its buffer).
bool seval_to_Data(const se::Value& v, gale::Data* ret);

bool boolean_to_seval(bool v, se::Value* ret);
bool int8_to_seval(int8_t v, se::Value* ret);
bool int16_to_seval(int16_t v, se::Value* ret);
bool int32_to_seval(int32_t v, se::Value* ret);
bool uint8_to_seval(uint8_t v, se::Value* ret);
bool uint16_to_seval(uint16_t v, se::Value* ret);
bool uint32_to_seval(uint32_t v, se::Value* ret);
// The low 32 bits, signed (long, ssize) or unsigned (ulong).
bool long_to_seval(long v, se::Value* ret);
bool ssize_to_seval(ssize_t v, se::Value* ret);
bool ulong_to_seval(unsigned long v, se::Value* ret);
// Through a double: exact up to 2^53.
bool longlong_to_seval(long long v, se::Value* ret);
bool float_to_seval(float v, se::Value* ret);
bool double_to_seval(double v, se::Value* ret);

namespace jsb {
// Engine enumerations cross as their int32 numbers (read as seval_to_int32 reads), without a
// range check: what an unknown value does is the engine member's business.
template <typename E>
bool seval_to_enum(const se::Value& v, E* ret) {
  static_assert(std::is_enum<E>::value, "seval_to_enum reads an enumeration");
  int32_t number = 0;
  const bool ok = seval_to_int32(v, &number);
  *ret = static_cast<E>(number);
  return ok;
}
template <typename E>
bool enum_to_seval(E v, se::Value* ret) {
  static_assert(std::is_enum<E>::value, "enum_to_seval writes an enumeration");
  return int32_to_seval(static_cast<int32_t>(v), ret);
}
}  // namespace jsb

bool std_string_to_seval(const std::string& v, se::Value* ret);
// A new Uint8Array over a copy of the bytes.
bool Data_to_seval(const gale::Data& v, se::Value* ret);

// ---- Engine structures: plain script objects ---------------------------------------------------

bool seval_to_Vec2(const se::Value& v, gale::Vec2* pt);
bool seval_to_Vec3(const se::Value& v, gale::Vec3* pt);
bool seval_to_Vec4(const se::Value& v, gale::Vec4* pt);
bool seval_to_Quaternion(const se::Value& v, gale::Quaternion* quaternion);
bool seval_to_Size(const se::Value& v, gale::Size* size);
bool seval_to_Rect(const se::Value& v, gale::Rect* rect);
bool seval_to_AffineTransform(const se::Value& v, gale::AffineTransform* transform);
bool seval_to_Acceleration(const se::Value& v, gale::Acceleration* acceleration);
bool seval_to_Color3B(const se::Value& v, gale::Color3B* color);
bool seval_to_Color4B(const se::Value& v, gale::Color4B* color);
// Script colours are on the 0..255 scale: each property is divided by 255.
bool seval_to_Color4F(const se::Value& v, gale::Color4F* color);
bool seval_to_BlendFunc(const se::Value& v, gale::BlendFunc* blendFunc);
// An array of exactly 16 numbers in storage order.
bool seval_to_Mat4(const se::Value& v, gale::Mat4* mat);
// Refuses a non-object without touching *ret; for an object, missing properties take defaults.
bool seval_to_FontDefinition(const se::Value& v, gale::FontDefinition* ret);
// Applies the properties present; a custom glyph text lives in storage owned by the conversion
// for the rest of the process, so the configuration's pointer never dangles.
bool seval_to_TTFConfig(const se::Value& v, gale::TTFConfig* ret);
bool seval_to_DownloaderHints(const se::Value& v, gale::network::DownloaderHints* ret);

// The structures below reach script as new plain objects of numbers (own data properties, in
// the order listed; no setter of the prototype chain runs). The `_to_v8` forms make the object
// with V8 alone, for results handed straight to script (se::CallState::setResult); they give
// an empty handle when V8 refuses, and the caller holds a handle scope.
v8::Local<v8::Value> Vec2_to_v8(const gale::Vec2& v);
v8::Local<v8::Value> Vec3_to_v8(const gale::Vec3& v);
v8::Local<v8::Value> Vec4_to_v8(const gale::Vec4& v);
v8::Local<v8::Value> Quaternion_to_v8(const gale::Quaternion& v);
v8::Local<v8::Value> Size_to_v8(const gale::Size& v);
v8::Local<v8::Value> Rect_to_v8(const gale::Rect& v);
v8::Local<v8::Value> AffineTransform_to_v8(const gale::AffineTransform& v);
v8::Local<v8::Value> Acceleration_to_v8(const gale::Acceleration& v);
v8::Local<v8::Value> Color3B_to_v8(const gale::Color3B& v);
v8::Local<v8::Value> Color4B_to_v8(const gale::Color4B& v);
v8::Local<v8::Value> Color4F_to_v8(const gale::Color4F& v);
v8::Local<v8::Value> BlendFunc_to_v8(const gale::BlendFunc& v);

// The structures read by seval_to_Vec2 .. seval_to_Color4F and seval_to_b2Vec2, read straight
// from a V8 value by the same rules and with the same fallback values, without a se::Object
// (the direct entries of generated bindings). The caller holds a handle scope.
template <typename T>
bool v8_to_record(v8::Local<v8::Value> value, T* out);

bool Vec2_to_seval(const gale::Vec2& v, se::Value* ret);
bool Vec3_to_seval(const gale::Vec3& v, se::Value* ret);
bool Vec4_to_seval(const gale::Vec4& v, se::Value* ret);
bool Quaternion_to_seval(const gale::Quaternion& v, se::Value* ret);
bool Size_to_seval(const gale::Size& v, se::Value* ret);
bool Rect_to_seval(const gale::Rect& v, se::Value* ret);
bool AffineTransform_to_seval(const gale::AffineTransform& v, se::Value* ret);
bool Acceleration_to_seval(const gale::Acceleration& v, se::Value* ret);
// Always carries a = 255.
bool Color3B_to_seval(const gale::Color3B& v, se::Value* ret);
bool Color4B_to_seval(const gale::Color4B& v, se::Value* ret);
// The members as stored, 0..1 (not the 0..255 scale the reader takes).
bool Color4F_to_seval(const gale::Color4F& v, se::Value* ret);
bool BlendFunc_to_seval(const gale::BlendFunc& v, se::Value* ret);
bool Uniform_to_seval(const gale::Uniform& v, se::Value* ret);
// {name, index, size, type}: an active vertex attribute.
bool VertexAttrib_to_seval(const gale::VertexAttrib& v, se::Value* ret);
// The same through a pointer (kit<T> in a class table): null gives null.
bool Uniform_to_seval(const gale::Uniform* v, se::Value* ret);
bool VertexAttrib_to_seval(const gale::VertexAttrib* v, se::Value* ret);
bool Mat4_to_seval(const gale::Mat4& v, se::Value* ret);
bool FontDefinition_to_seval(const gale::FontDefinition& v, se::Value* ret);
bool DownloadTask_to_seval(const gale::network::DownloadTask& v, se::Value* ret);
// A task handle as the downloader returns it; null gives null.
bool DownloadTask_to_seval(const std::shared_ptr<const gale::network::DownloadTask>& v,
                           se::Value* ret);
bool ManifestAsset_to_seval(const gale::extension::ManifestAsset& v, se::Value* ret);

// ---- Box2D structures: plain script objects ----------------------------------------------------

struct b2Vec2;
struct b2AABB;
struct b2Manifold;

// {x, y}: both finite Numbers within the float range, each rounded to a 32-bit float; otherwise
// (0, 0) and false.
bool seval_to_b2Vec2(const se::Value& v, b2Vec2* ret);
// {lowerBound: {x, y}, upperBound: {x, y}}, each bound as seval_to_b2Vec2 reads it; otherwise
// all four coordinates 0 and false.
bool seval_to_b2AABB(const se::Value& v, b2AABB* ret);

// A new object on every call, also for a vector stored in a Box2D object.
bool b2Vec2_to_seval(const b2Vec2& v, se::Value* ret);
bool b2AABB_to_seval(const b2AABB& v, se::Value* ret);
// {localPoint, localNormal, pointCount, type, points: [{normalImpulse, tangentImpulse,
// localPoint}]}; the contact identifiers are not passed.
bool b2Manifold_to_seval(const b2Manifold& v, se::Value* ret);
// The same for the manifold a contact holds; null gives null.
bool b2Manifold_to_seval(const b2Manifold* v, se::Value* ret);

// ---- Spine structures: snapshots in plain script objects ------------------------------------
// Each gives null for a null pointer and otherwise a new plain object whose properties copy the
// structure at that moment (writing to it changes nothing). A failing nested conversion leaves
// undefined and false. Texts are Strings, or null where the kit has none.

struct spAnimation;
struct spAnimationState;
struct spAttachment;
struct spBone;
struct spBoneData;
struct spEvent;
struct spEventData;
struct spSkeleton;
struct spSlot;
struct spSlotData;
struct spTimeline;
struct spTrackEntry;

// {name, duration, timelineCount, timelines}: timelines is the first timeline's {type}, null
// when the animation has none.
bool spAnimation_to_seval(const spAnimation* v, se::Value* ret);
bool spTimeline_to_seval(const spTimeline* v, se::Value* ret);
bool spAnimationState_to_seval(const spAnimationState* v, se::Value* ret);
bool spAttachment_to_seval(const spAttachment* v, se::Value* ret);
// parent: the parent bone converted the same way (so the chain up to the root), undefined for
// the bone named "root" and for a bone without parent. m00, m01, m10, m11: the world matrix.
bool spBone_to_seval(const spBone* v, se::Value* ret);
bool spBoneData_to_seval(const spBoneData* v, se::Value* ret);
bool spSlot_to_seval(const spSlot* v, se::Value* ret);
bool spSlotData_to_seval(const spSlotData* v, se::Value* ret);
bool spSkeleton_to_seval(const spSkeleton* v, se::Value* ret);
bool spEvent_to_seval(const spEvent* v, se::Value* ret);
bool spEventData_to_seval(const spEventData* v, se::Value* ret);
// Not a snapshot: the one TrackEntry object of the entry, rooted for good when made (the kit's
// free hook unbinds it, jsb_spine_manual.h); nothing is retained and *ret does not root it.
bool spTrackEntry_to_seval(spTrackEntry* v, se::Value* ret);

// ---- gale::Value and standard containers ------------------------------------------------------

// From script a gale::Value is a double, a Boolean, a string, a vector (an array) or a map (any
// other object); undefined and null give Value::Null. A cycle, a nesting deeper than
// kMaxGeValueDepth or more than kMaxConvertedElements values fail with one logged error.
bool seval_to_gevalue(const se::Value& v, gale::Value* ret);
bool seval_to_gevaluevector(const se::Value& v, gale::ValueVector* ret);
bool seval_to_gevaluevector_from_args(const se::ValueList& args, gale::ValueVector* ret);
bool seval_to_gevaluemap(const se::Value& v, gale::ValueMap* ret);
// Only names made of decimal digits become keys ("007" is 7); other names are skipped.
bool seval_to_gevaluemapintkey(const se::Value& v, gale::ValueMapIntKey* ret);

bool gevalue_to_seval(const gale::Value& v, se::Value* ret);
bool gevaluevector_to_seval(const gale::ValueVector& v, se::Value* ret);
// Entries with an empty key are skipped.
bool gevaluemap_to_seval(const gale::ValueMap& v, se::Value* ret);
bool gevaluemapintkey_to_seval(const gale::ValueMapIntKey& v, se::Value* ret);

bool seval_to_std_vector_string(const se::Value& v, std::vector<std::string>* ret);
bool seval_to_std_vector_int(const se::Value& v, std::vector<int>* ret);
bool seval_to_std_vector_float(const se::Value& v, std::vector<float>* ret);
bool seval_to_std_vector_Vec2(const se::Value& v, std::vector<gale::Vec2>* ret);
bool seval_to_std_vector_Vec3(const se::Value& v, std::vector<gale::Vec3>* ret);
namespace jsb {
// The points of a curve: an array of {x, y} objects, or undefined or null for none (an empty
// list); anything else fails.
bool seval_to_point_list(const se::Value& v, std::vector<gale::Vec2>* ret);
}  // namespace jsb
bool seval_to_std_vector_Touch(const se::Value& v, std::vector<gale::Touch*>* ret);
bool seval_to_std_map_string_string(const se::Value& v, std::map<std::string, std::string>* ret);
bool std_map_string_string_to_seval(const std::map<std::string, std::string>& v, se::Value* ret);
bool std_vector_Touch_to_seval(const std::vector<gale::Touch*>& v, se::Value* ret);

// A script array of the elements, each through `convert` (bool(const T&, se::Value*)); false,
// and undefined, when an element does not convert.
template <typename T, typename Convert>
bool std_vector_to_seval(const std::vector<T>& v, se::Value* ret, Convert convert) {
  se::RootedObjectHolder array(se::Object::createArrayObject(v.size()));
  if (!array) {
    ret->setUndefined();
    return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    se::Value element;
    if (!convert(v[i], &element) || !array->setArrayElement(static_cast<uint32_t>(i), element)) {
      ret->setUndefined();
      return false;
    }
  }
  ret->setObject(array, false);
  return true;
}

// A script array of the elements, each through its se::Value constructor.
template <typename T>
bool std_vector_to_seval(const std::vector<T>& v, se::Value* ret) {
  return std_vector_to_seval(v, ret, [](const T& element, se::Value* out) {
    *out = se::Value(element);
    return true;
  });
}

inline bool std_vector_string_to_seval(const std::vector<std::string>& v, se::Value* ret) {
  return std_vector_to_seval(v, ret);
}
inline bool std_vector_int_to_seval(const std::vector<int>& v, se::Value* ret) {
  return std_vector_to_seval(v, ret);
}
inline bool std_vector_float_to_seval(const std::vector<float>& v, se::Value* ret) {
  return std_vector_to_seval(v, ret);
}

// ---- Engine objects ----------------------------------------------------------------------------
//
// One script object per native object: se::NativePtrToObjectMap maps the native to it. Engine
// objects (gale::Ref) are keyed and stored by the address of their gale::Ref base, so a pointer
// read back can be checked with dynamic_cast; other natives by their own address. Constructor
// bindings bind their new native with native_ptr_key as well.

template <typename T>
void* native_ptr_key(T* p) {
  using Type = std::remove_cv_t<T>;
  if constexpr (std::is_base_of<gale::Ref, Type>::value) {
    return static_cast<void*>(const_cast<gale::Ref*>(static_cast<const gale::Ref*>(p)));
  } else {
    return static_cast<void*>(const_cast<Type*>(p));
  }
}

// Whether a script object made for a native T holds a reference on it (released by the class
// finalizer). Engine objects do; a non-counted native type never does. Specialize to false for a
// gale::Ref type whose instances the engine owns outright.
template <typename T>
struct ScriptObjectRetainsNative : std::is_base_of<gale::Ref, std::remove_cv_t<T>> {};

namespace jsb {
namespace detail {

using PropertyRead = se::Object::PropertyRead;
// Reads a property (prototype chain included) with script exceptions caught.
PropertyRead readProperty(se::Object* obj, const char* name, se::Value* out);
// A numeric "length" (ToUint32) of at most kMaxConvertedElements.
bool readLength(se::Object* obj, uint32_t* length);
// Whether `cls` is `target` or inherits from it through its parent prototypes.
bool classReaches(const se::ScriptClass* cls, const se::ScriptClass* target);
void logNoScriptClass(const std::type_info& type);

// The native of `obj` as a Type*, or null when it has none or it is not a Type: the object's
// class must be the class registered for Type or inherit from it, or, for engine objects, the
// native must be a Type by dynamic_cast.
template <typename Type>
Type* checkedNative(se::Object* obj) {
  void* native = obj ? obj->getPrivateData() : nullptr;
  if (!native) return nullptr;
  const se::ScriptClass* cls = obj->scriptClass();
  const bool ofClass = classReaches(cls, ClassTypeMap::findByType(typeid(Type)));
  if constexpr (std::is_base_of<gale::Ref, Type>::value) {
    if (!ofClass && !ClassTypeMap::holdsRefNatives(cls)) return nullptr;
    return dynamic_cast<Type*>(static_cast<gale::Ref*>(native));
  } else {
    return ofClass ? static_cast<Type*>(native) : nullptr;
  }
}

template <typename T>
bool bindNewObject(T* v, se::ScriptClass* cls, se::Value* ret) {
  se::Object* obj = cls ? se::Object::createInstanceOf(cls) : nullptr;
  if (!obj) {
    if (!cls) logNoScriptClass(typeid(*v));
    ret->setNull();
    return false;
  }
  ret->setObject(obj, true);
  // The creation reference now belongs to the binding; finalization gives it back.
  obj->setPrivateData(native_ptr_key(v));
  if constexpr (ScriptObjectRetainsNative<T>::value) {
    const_cast<std::remove_cv_t<T>*>(v)->retain();
  }
  if constexpr (std::is_base_of<gale::Ref, std::remove_cv_t<T>>::value) reportHeldMemory(obj, v);
  if constexpr (std::is_base_of<gale::Action, std::remove_cv_t<T>>::value) {
    keepScriptCallsOf(obj, const_cast<std::remove_cv_t<T>*>(v));
  }
  return true;
}

}  // namespace detail
}  // namespace jsb

namespace jsb {
namespace detail {
// The existing script object of `v`, else a new one of the class `classFor()` names.
template <typename T, typename ClassFor>
bool existingOrNewObject(T* v, se::Value* ret, bool* isReturnCachedValue, ClassFor classFor) {
  if (isReturnCachedValue) *isReturnCachedValue = false;
  if (!v) {
    ret->setNull();
    return true;
  }
  auto it = se::NativePtrToObjectMap::find(native_ptr_key(v));
  if (it != se::NativePtrToObjectMap::end()) {
    ret->setObject(it->second, false);
    if (isReturnCachedValue) *isReturnCachedValue = true;
    return true;
  }
  return bindNewObject(v, classFor(), ret);
}
}  // namespace detail
}  // namespace jsb

// The one script object of `v`: the existing one (not rooted by *ret; *isReturnCachedValue
// true), else a new object of the class for v's dynamic type or T, rooted while *ret holds it,
// with one retain of an engine object. Null gives null. A native whose type has no script class
// gets null, one logged error and false: a script object without a class is never made.
template <typename T>
bool native_ptr_to_seval(T* v, se::Value* ret, bool* isReturnCachedValue = nullptr) {
  return jsb::detail::existingOrNewObject(v, ret, isReturnCachedValue,
                                          [v] { return ClassTypeMap::find(v); });
}

// The same with the class given by the caller (singletons that hand out their own class).
template <typename T>
bool native_ptr_to_seval(T* v, se::ScriptClass* cls, se::Value* ret,
                         bool* isReturnCachedValue = nullptr) {
  return jsb::detail::existingOrNewObject(v, ret, isReturnCachedValue, [cls] { return cls; });
}

// For kit records that live until the kit frees them: the one script object of `v` (the
// existing one, *isReturnCachedValue true), else a new object of `cls`, rooted for good (the
// kit's destroyed hook unroots it, jsb_object_release.h) with the creation reference kept by the
// binding; nothing is retained, and *ret holds it without auto-rooting. Null gives null.
template <typename T>
bool native_ptr_to_rooted_seval(T* v, se::ScriptClass* cls, se::Value* ret,
                                bool* isReturnCachedValue = nullptr) {
  if (isReturnCachedValue) *isReturnCachedValue = false;
  if (!v) {
    ret->setNull();
    return true;
  }
  void* key = native_ptr_key(v);
  auto it = se::NativePtrToObjectMap::find(key);
  if (it != se::NativePtrToObjectMap::end()) {
    ret->setObject(it->second, false);
    if (isReturnCachedValue) *isReturnCachedValue = true;
    return true;
  }
  se::Object* obj = cls ? se::Object::createRootedInstanceOf(cls) : nullptr;
  if (!obj) {
    if (!cls) jsb::detail::logNoScriptClass(typeid(T));
    ret->setNull();
    return false;
  }
  obj->setPrivateData(key);
  ret->setObject(obj, false);
  return true;
}

// The same with the class for v's dynamic type or T (ClassTypeMap).
template <typename T>
bool native_ptr_to_rooted_seval(T* v, se::Value* ret, bool* isReturnCachedValue = nullptr) {
  return native_ptr_to_rooted_seval(v, v ? ClassTypeMap::find(v) : nullptr, ret,
                                    isReturnCachedValue);
}

// T is the pointer type. Undefined and null give nullptr (true). An object gives its native when
// that is a T (see checkedNative); an object without a native, or with a native of another type,
// gives nullptr and false, as does any other kind.
template <typename T>
bool seval_to_native_ptr(const se::Value& v, T* ret) {
  static_assert(std::is_pointer<T>::value, "seval_to_native_ptr reads into a pointer");
  using Type = std::remove_cv_t<std::remove_pointer_t<T>>;
  *ret = nullptr;
  if (v.isNullOrUndefined()) return true;
  if (!v.isObject()) return false;
  Type* native = jsb::detail::checkedNative<Type>(v.toObject());
  *ret = native;
  return native != nullptr;
}

// A new script array of the elements' script objects; rooted while *ret holds it.
template <typename T>
bool Vector_to_seval(const gale::Vector<T*>& v, se::Value* ret) {
  se::RootedObjectHolder array(se::Object::createArrayObject(v.size()));
  if (!array) {
    ret->setUndefined();
    return false;
  }
  uint32_t index = 0;
  for (T* element : v) {
    se::Value value;
    native_ptr_to_seval<T>(element, &value);
    array->setArrayElement(index++, value);
  }
  ret->setObject(array, true);
  return true;
}

// Every element must be a script object whose native is a T; the engine vector retains what it
// gets. Any failure empties the vector (releasing what it held).
template <typename T>
bool seval_to_Vector(const se::Value& v, gale::Vector<T*>* ret) {
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  uint32_t length = 0;
  if (!obj || !jsb::detail::readLength(obj, &length)) {
    ret->clear();
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) {
    se::Value element;
    T* native = nullptr;
    if (obj->getArrayElement(i, &element) && element.isObject())
      native = jsb::detail::checkedNative<std::remove_cv_t<T>>(element.toObject());
    if (!native) {
      ret->clear();
      return false;
    }
    ret->pushBack(native);
  }
  return true;
}

// Every own property must hold a script object whose native is a T; the map retains what it
// gets (replacing, and releasing, an entry under the same name). Any failure empties the map.
template <typename T>
bool seval_to_Map_string_key(const se::Value& v, gale::Map<std::string, T*>* ret) {
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  std::vector<std::string> keys;
  if (!obj || !obj->getAllKeys(&keys)) {
    ret->clear();
    return false;
  }
  for (const std::string& key : keys) {
    se::Value value;
    T* native = nullptr;
    if (jsb::detail::readProperty(obj, key.c_str(), &value) == jsb::detail::PropertyRead::kFound &&
        value.isObject())
      native = jsb::detail::checkedNative<std::remove_cv_t<T>>(value.toObject());
    if (!native) {
      ret->clear();
      return false;
    }
    ret->insert(key, native);
  }
  return true;
}

// A Spine track entry is the kit's and is rooted for good (spTrackEntry_to_seval).
template <>
bool native_ptr_to_seval<spTrackEntry>(spTrackEntry* v, se::Value* ret, bool* isReturnCachedValue);
