/*
 * Recycles argument lists between native calls and manages the reference a call holds on its
 * script `this`. An ArgumentList takes a list from the pool, or makes one, and returns it emptied;
 * CallState drops its reference when the call ends.
 */
#include "bindings/jsbridge/v8/call_state.h"

#include <vector>

#include "bindings/jsbridge/v8/object.h"

namespace se {

namespace {
// Lists not in use, kept for the next call; freed at exit.
struct FreeLists {
  std::vector<ValueList*> lists;
  ~FreeLists() {
    for (ValueList* list : lists) delete list;
  }
};
FreeLists g_free;
constexpr size_t kKeptLists = 16;
}  // namespace

ArgumentList::ArgumentList() {
  if (g_free.lists.empty()) {
    _list = new ValueList();
    _list->reserve(10);
  } else {
    _list = g_free.lists.back();
    g_free.lists.pop_back();
  }
}

ArgumentList::~ArgumentList() {
  _list->clear();
  // Beyond this many idle lists, as after deep nesting, the surplus is freed.
  if (g_free.lists.size() < kKeptLists)
    g_free.lists.push_back(_list);
  else
    delete _list;
}

CallState::CallState(Object* thisObject, const ValueList& args)
    : _thisObject(thisObject), _args(&args) {
  if (_thisObject) _thisObject->incRef();
}

CallState::CallState(void* nativeThis) : _nativeThis(nativeThis) {}

CallState::CallState(void* nativeThis, const ValueList& args)
    : _nativeThis(nativeThis), _args(&args) {}

CallState::~CallState() {
  if (_thisObject) _thisObject->decRef();
}

Object* CallState::thisObject() {
  // No incRef here: the lookup's reference is the one the destructor releases.
  if (!_thisObject && _nativeThis) _thisObject = Object::findForNative(_nativeThis);
  return _thisObject;
}

}  // namespace se
