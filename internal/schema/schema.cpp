// Schema resolution and parameter validation.
#include "internal/schema/schema.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "internal/gotext/gotext.hpp"
#include "internal/text/unicode.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::schema {

namespace {

constexpr std::size_t kMaxSchemaBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxProperties = 1024;
constexpr std::size_t kMaxDefinitions = 4096;
constexpr std::uint64_t kMaxWork = 16 * 1024 * 1024;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxNodes = 32768;
constexpr std::size_t kMaxEnumValues = 1024;

errs::Err apiError(std::string msg, errs::Err cause = nullptr) {
  return errs::Wrap(errs::KindAPI, std::move(msg), std::move(cause));
}

// The parts of a property or definition that resolution reads; the values
// point into the parsed schema.
struct SchemaProp {
  std::string type;
  const json::Value* def = nullptr;  // "default"
  std::vector<const json::Value*> enumValues;
  const json::Value* constValue = nullptr;
  std::string ref;
  std::vector<const json::Value*> anyOf;
  std::vector<const json::Value*> oneOf;
};

struct ResolvedSchemaType {
  std::string typ;
  std::vector<std::string> enums;
  bool explicit_ = false;
};

// A list of raw values: null leaves it empty.
errs::Err decodeRawList(json::DecodeContext& c, const json::Value* v, std::vector<const json::Value*>& out) {
  if (!v || v->isNull()) return nullptr;
  if (!v->isArray()) return c.mismatch(*v, "[]json.RawMessage");
  for (const auto& item : v->items()) out.push_back(&item);
  return nullptr;
}

// Display text of a value of the parsed schema.
std::string scalarText(const json::Value& v) {
  if (v.isString()) return v.str();
  std::string_view raw = v.rawText();
  if (raw.empty()) return "—";
  return std::string(raw);
}

std::string scalarType(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null: return "null";
    case json::Type::Bool: return "boolean";
    case json::Type::String: return "string";
    case json::Type::Number: {
      gotext::ParsedFloat f = gotext::ParseFloat(v.numberText());
      if (f.err != gotext::NumError::None) return "object";  // beyond the float range: undecodable
      return gotext::IsWholeInt64(f.value) ? "integer" : "number";
    }
    default: return "object";
  }
}

// Distinct texts in order of first appearance.
void appendDistinct(std::vector<std::string>& out, std::set<std::string>& seen, std::string s) {
  if (seen.insert(s).second) out.push_back(std::move(s));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The state of one resolveParams call.
class SchemaResolver {
 public:
  explicit SchemaResolver(const json::Value* defs) {
    if (!defs) return;
    for (const auto& m : defs->members()) defs_[m.key] = &m.value;
  }

  errs::Result<SchemaProp> parse(const json::Value& raw) {
    if (auto e = consume(raw.rawText().size())) return errs::Fail(e);
    SchemaProp p;
    if (raw.isNull()) return p;
    json::DecodeContext c;
    errs::Err err;
    if (!raw.isObject()) {
      err = c.mismatch(raw, "main.schemaProp");
    } else {
      if (const auto* v = json::Find(raw, "type")) {
        auto s = c.field("type");
        err = json::Decode(c, *v, p.type);
      }
      if (!err) p.def = json::Find(raw, "default");
      if (!err) {
        auto s = c.field("enum");
        err = decodeRawList(c, json::Find(raw, "enum"), p.enumValues);
      }
      if (!err) p.constValue = json::Find(raw, "const");
      if (!err) {
        if (const auto* v = json::Find(raw, "$ref")) {
          auto s = c.field("$ref");
          err = json::Decode(c, *v, p.ref);
        }
      }
      if (!err) {
        auto s = c.field("anyOf");
        err = decodeRawList(c, json::Find(raw, "anyOf"), p.anyOf);
      }
      if (!err) {
        auto s = c.field("oneOf");
        err = decodeRawList(c, json::Find(raw, "oneOf"), p.oneOf);
      }
    }
    if (err) return errs::Fail(errs::Wrapf("invalid schema property", err));
    return p;
  }

  errs::Result<ResolvedSchemaType> resolve(const SchemaProp& p, int depth) {
    ++nodes_;
    if (depth > kMaxDepth || nodes_ > kMaxNodes) {
      return errs::Fail(errs::Plain("schema resolution exceeds the nesting or node limit"));
    }
    auto r = resolveType(p, depth);
    if (!r) return r;
    if (r->enums.size() > kMaxEnumValues) return errs::Fail(errs::Plain("schema has too many enum values"));
    std::size_t work = r->typ.size();
    for (const auto& e : r->enums) work += e.size();
    if (auto e = consume(work)) return errs::Fail(e);
    return r;
  }

  errs::Result<ResolvedSchemaType> resolveType(const SchemaProp& p, int depth) {
    if (!p.enumValues.empty()) {
      if (p.enumValues.size() > kMaxEnumValues) return errs::Fail(errs::Plain("schema has too many enum values"));
      ResolvedSchemaType out;
      out.explicit_ = true;
      std::vector<std::string> types;
      std::set<std::string> seen;
      for (const json::Value* v : p.enumValues) {
        out.enums.push_back(scalarText(*v));
        if (p.type.empty()) appendDistinct(types, seen, scalarType(*v));
      }
      out.typ = p.type.empty() ? join(types, "|") : p.type;
      return out;
    }
    if (p.constValue) {
      ResolvedSchemaType out;
      out.explicit_ = true;
      out.typ = scalarType(*p.constValue);
      out.enums.push_back(scalarText(*p.constValue));
      return out;
    }
    int next = depth + 1;
    if (!p.ref.empty()) return resolveRef(p.ref, next);
    if (!p.anyOf.empty()) return resolveUnion(p.anyOf, next);
    if (!p.oneOf.empty()) return resolveUnion(p.oneOf, next);
    if (!p.type.empty()) return ResolvedSchemaType{p.type, {}, true};
    return ResolvedSchemaType{"object", {}, false};
  }

  errs::Result<ResolvedSchemaType> resolveUnion(const std::vector<const json::Value*>& alternatives, int depth) {
    std::vector<std::string> types, enums;
    std::set<std::string> seenTypes, seenEnums;
    bool anyExplicit = false;
    for (const json::Value* alt : alternatives) {
      auto p = parse(*alt);
      if (!p) return errs::Fail(p.error());
      auto r = resolve(*p, depth);
      if (!r) return r;
      anyExplicit = anyExplicit || r->explicit_;
      std::string_view rest = r->typ;
      while (true) {
        auto bar = rest.find('|');
        std::string_view piece = text::TrimSpaceView(rest.substr(0, bar));
        if (!piece.empty()) appendDistinct(types, seenTypes, std::string(piece));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
      for (auto& e : r->enums) {
        if (e == "—" || seenEnums.count(e)) continue;
        if (enums.size() == kMaxEnumValues) return errs::Fail(errs::Plain("schema has too many enum values"));
        seenEnums.insert(e);
        enums.push_back(std::move(e));
      }
    }
    ResolvedSchemaType out;
    out.typ = types.empty() ? "object" : join(types, "|");
    out.enums = std::move(enums);
    out.explicit_ = anyExplicit;
    return out;
  }

  errs::Err consume(std::size_t n) {
    work_ += n;
    if (work_ > kMaxWork) return errs::Plain("schema resolution exceeds the work limit");
    return nullptr;
  }

 private:
  errs::Result<ResolvedSchemaType> resolveRef(const std::string& ref, int depth) {
    auto slash = ref.rfind('/');
    std::string name = slash == std::string::npos ? ref : ref.substr(slash + 1);
    if (auto hit = cache_.find(name); hit != cache_.end()) return hit->second;
    if (resolving_.count(name)) return errs::Fail(errs::Plain("schema contains a cyclic reference"));
    auto def = defs_.find(name);
    if (def == defs_.end()) return ResolvedSchemaType{"object", {}, true};
    auto p = parse(*def->second);
    if (!p) return errs::Fail(p.error());
    resolving_.insert(name);
    auto r = resolve(*p, depth);
    resolving_.erase(name);
    if (r) cache_.emplace(name, *r);
    return r;
  }

  std::unordered_map<std::string, const json::Value*> defs_;
  std::set<std::string> resolving_;
  std::map<std::string, ResolvedSchemaType> cache_;
  std::size_t nodes_ = 0;
  std::uint64_t work_ = 0;
};

errs::Err decodeStringList(json::DecodeContext& c, const json::Value* v, std::vector<std::string>& out) {
  if (!v) return nullptr;
  return json::Decode(c, *v, out);
}

bool isIntegerType(std::string_view t) { return t == "integer" || t == "integer|null" || t == "null|integer"; }

}  // namespace

std::string jsonScalar(std::string_view raw) {
  if (raw.empty()) return "—";
  if (raw.front() == '"' && raw.back() == '"') {
    auto v = json::Parse(raw);
    if (v && v->isString()) return v->str();
  }
  return std::string(raw);
}

std::string jsonScalarType(std::string_view raw) {
  auto v = json::Parse(raw);
  if (!v) return "object";
  return scalarType(*v);
}

errs::Result<std::vector<ResolvedParam>> resolveParams(std::string_view schemaText) {
  if (schemaText.size() > kMaxSchemaBytes) return errs::Fail(apiError("Params schema exceeds the size limit."));
  auto doc = json::Parse(schemaText);
  const json::Value* properties = nullptr;
  const json::Value* defs = nullptr;
  std::vector<std::string> required;
  errs::Err parseErr = doc ? nullptr : doc.error();
  if (!parseErr) {
    json::DecodeContext c;
    const json::Value& root = *doc;
    if (!root.isNull() && !root.isObject()) {
      parseErr = c.mismatch(root, "main.schemaRoot");
    } else {
      properties = json::Find(root, "properties");
      defs = json::Find(root, "$defs");
      if (properties && !properties->isNull() && !properties->isObject()) {
        auto s = c.field("properties");
        parseErr = c.mismatch(*properties, "map[string]json.RawMessage");
      } else if (defs && !defs->isNull() && !defs->isObject()) {
        auto s = c.field("$defs");
        parseErr = c.mismatch(*defs, "map[string]json.RawMessage");
      } else {
        auto s = c.field("required");
        parseErr = decodeStringList(c, json::Find(root, "required"), required);
      }
    }
  }
  if (parseErr) return errs::Fail(apiError("Failed to parse params schema.", parseErr));
  std::size_t nProps = properties ? properties->members().size() : 0;
  std::size_t nDefs = defs ? defs->members().size() : 0;
  if (nProps > kMaxProperties || nDefs > kMaxDefinitions) {
    return errs::Fail(apiError("Params schema has too many properties or definitions."));
  }

  std::vector<const json::Member*> order;
  if (properties) {
    for (const auto& m : properties->members()) order.push_back(&m);
  }
  std::sort(order.begin(), order.end(), [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  std::set<std::string_view> requiredSet(required.begin(), required.end());

  SchemaResolver resolver(defs);
  std::vector<ResolvedParam> out;
  out.reserve(order.size());
  for (const json::Member* m : order) {
    auto prop = resolver.parse(m->value);
    if (!prop) return errs::Fail(apiError("Failed to resolve params schema.", prop.error()));
    auto resolved = resolver.resolve(*prop, 0);
    if (!resolved) return errs::Fail(apiError("Failed to resolve params schema.", resolved.error()));
    ResolvedParam p;
    p.Name = m->key;
    p.Type = resolved->typ;
    p.Required = requiredSet.count(m->key) > 0;
    p.Enum = std::move(resolved->enums);
    p.ExplicitType = resolved->explicit_;
    if (prop->def) {
      auto value = gotext::DecodeAny(prop->def->rawText());
      if (!value) return errs::Fail(apiError("Failed to parse parameter default.", value.error()));
      if (!value->isNull()) {
        if (isIntegerType(p.Type)) {
          json::DecodeContext c;
          std::int64_t i = 0;
          if (auto e = json::Decode(c, *prop->def, i)) {
            return errs::Fail(apiError("Invalid integer parameter default.", e));
          }
          p.Default = json::Value(i);
        } else {
          p.Default = std::move(*value);
        }
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Validation.

namespace {

std::string valueType(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null: return "null";
    case json::Type::Bool: return "boolean";
    case json::Type::Number: return "number";
    case json::Type::String: return "string";
    case json::Type::Array: return "array";
    default: return "object";
  }
}

bool paramValueMatchesType(std::string_view typeName, const json::Value& v) {
  if (typeName == "string") return v.isString();
  if (typeName == "boolean") return v.isBool();
  if (typeName == "integer") {
    if (gotext::IsInt(v)) return true;
    auto f = gotext::AsFloat(v);
    return f && gotext::IsWholeInt64(*f);
  }
  if (typeName == "number") return v.isNumber();
  if (typeName == "object") return v.isObject();
  if (typeName == "array") return v.isArray();
  return true;
}

// The type message, or empty when the value's type is acceptable.
std::string validateParamType(const std::string& name, const ResolvedParam& p, const json::Value& v) {
  if (name == "input_image" && !v.isObject()) return name + " should be object, got " + valueType(v);
  if ((name == "input_images" || name == "medias") && !v.isArray()) {
    return name + " should be array, got " + valueType(v);
  }
  if (!p.ExplicitType || v.isNull()) return "";
  std::string_view rest = p.Type;
  while (true) {
    auto bar = rest.find('|');
    // "null" is skipped as written; a padded " null" is an unknown name, which matches anything.
    std::string_view piece = rest.substr(0, bar);
    if (piece != "null" && paramValueMatchesType(text::TrimSpaceView(piece), v)) return "";
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return name + " should be " + p.Type + ", got " + valueType(v);
}

}  // namespace

std::string modelGetHint(std::string_view jobType) {
  return "Run: " + errs::BinName() + " model get " + std::string(jobType);
}

errs::Err validateAgainstSchema(std::string_view jobType, const std::vector<ResolvedParam>& params,
                                const json::Value& values) {
  auto findParam = [&](std::string_view name) -> const ResolvedParam* {
    auto it = std::lower_bound(params.begin(), params.end(), name,
                               [](const ResolvedParam& p, std::string_view n) { return p.Name < n; });
    if (it != params.end() && it->Name == name) return &*it;
    // Lists not sorted by name are still searched.
    for (const auto& p : params) {
      if (p.Name == name) return &p;
    }
    return nullptr;
  };

  std::vector<std::string> missing, invalidValues, invalidTypes, unknown;
  for (const auto& p : params) {
    if (p.Required && !values.contains(p.Name)) missing.push_back(p.Name);
  }
  // Keys in byte order, so the lines come out the same every time.
  std::vector<const json::Member*> keys;
  for (const auto& m : values.members()) keys.push_back(&m);
  std::sort(keys.begin(), keys.end(), [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  for (const json::Member* m : keys) {
    const ResolvedParam* p = findParam(m->key);
    if (!p) {
      unknown.push_back(m->key);
      continue;
    }
    if (m->value.isNull() && ("|" + p->Type + "|").find("|null|") != std::string::npos) continue;
    if (!p->Enum.empty()) {
      std::string text = gotext::ValueText(m->value);
      if (std::find(p->Enum.begin(), p->Enum.end(), text) == p->Enum.end()) {
        invalidValues.push_back(m->key + "=" + text + " (allowed: " + join(p->Enum, ",") + ")");
      }
    }
    std::string typeMsg = validateParamType(m->key, *p, m->value);
    if (!typeMsg.empty()) invalidTypes.push_back(std::move(typeMsg));
  }
  if (missing.empty() && invalidValues.empty() && invalidTypes.empty() && unknown.empty()) return nullptr;
  std::vector<std::string> lines;
  if (!missing.empty()) lines.push_back("Missing required params: " + join(missing, ", "));
  if (!invalidValues.empty()) lines.push_back("Invalid values: " + join(invalidValues, "; "));
  if (!invalidTypes.empty()) lines.push_back("Invalid types: " + join(invalidTypes, "; "));
  if (!unknown.empty()) lines.push_back("Unknown params: " + join(unknown, ", "));
  auto err = errs::New(errs::KindUserInput, join(lines, "\n"));
  err->Hint = modelGetHint(jobType);
  return err;
}

// ---------------------------------------------------------------------------
// Records.

errs::Err ContractRule::decode(json::DecodeContext& c, const json::Value& v) {
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, "contractRule");
  if (const auto* f = json::Find(v, "cel")) {
    auto s = c.field("cel");
    if (auto e = json::Decode(c, *f, CEL)) return e;
  }
  if (const auto* f = json::Find(v, "message")) {
    auto s = c.field("message");
    if (auto e = json::Decode(c, *f, Message)) return e;
  }
  return nullptr;
}

void ContractRule::encode(json::Writer& w) const {
  w.beginObject().key("cel").string(CEL).key("message").string(Message).endObject();
}

void ResolvedParam::encode(json::Writer& w) const {
  w.beginObject().key("name").string(Name).key("type").string(Type).key("default");
  if (Default) {
    w.value(*Default);
  } else {
    w.null();
  }
  w.key("required").boolean(Required);
  if (!Enum.empty()) {
    w.key("enum").beginArray();
    for (const auto& e : Enum) w.string(e);
    w.endArray();
  }
  if (!Usage.empty()) w.key("usage").string(Usage);
  w.endObject();
}

}  // namespace velmora::schema
