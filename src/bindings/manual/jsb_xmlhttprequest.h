#pragma once

namespace se {
class Object;
class ScriptClass;
}  // namespace se

// The script class XMLHttpRequest on the global object (registration entry 21).
extern se::ScriptClass* js_xmlhttprequest_class;

bool js_xmlhttprequest_register_all(se::Object* global);
