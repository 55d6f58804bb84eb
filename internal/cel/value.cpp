/*
 * Builds tagged values and gives them key lookup, equality and numeric order. Each factory sets
 * kind_ together with the field that holds its data, and the accessors rely on kind_ when they
 * cast obj_ back, so the two must change together. MapData turns keys into a normalised Key before
 * comparing them; Value::Map uses that lookup to reject repeats, and Equal uses it to match
 * entries regardless of order.
 */
#include <algorithm>
#include <cmath>

#include "internal/cel/cel.hpp"
#include "internal/cel/values.hpp"

namespace velmora::cel {

std::string_view TypeName(Kind k) {
  switch (k) {
    case Kind::Null: return "null_type";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Uint: return "uint";
    case Kind::Double: return "double";
    case Kind::String: return "string";
    case Kind::Bytes: return "bytes";
    case Kind::List: return "list";
    case Kind::Map: return "map";
    case Kind::Type: return "type";
    case Kind::Error: return "error";
  }
  return "error";
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.b_ = b;
  return v;
}

Value Value::Int(std::int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.i_ = i;
  return v;
}

Value Value::Uint(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::Uint;
  v.u_ = u;
  return v;
}

Value Value::Double(double d) {
  Value v;
  v.kind_ = Kind::Double;
  v.d_ = d;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.obj_ = std::make_shared<const std::string>(std::move(s));
  return v;
}

// Reuses String's storage and changes only the tag, which is why str() can read strings, bytes and
// errors with one cast.
Value Value::Bytes(std::string b) {
  Value v = String(std::move(b));
  v.kind_ = Kind::Bytes;
  return v;
}

Value Value::Error(std::string msg) {
  Value v = String(std::move(msg));
  v.kind_ = Kind::Error;
  return v;
}

Value Value::List(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  v.obj_ = std::make_shared<const std::vector<Value>>(std::move(items));
  return v;
}

Value Value::Type(Kind k) {
  Value v;
  v.kind_ = Kind::Type;
  v.type_ = k;
  return v;
}

// Key kinds are checked before the data is built. A double is refused as a key here, yet find
// accepts one: 1.0 finds the key 1.
errs::Result<Value> Value::Map(std::vector<std::pair<Value, Value>> entries) {
  for (const auto& e : entries) {
    switch (e.first.kind()) {
      case Kind::Bool:
      case Kind::Int:
      case Kind::Uint:
      case Kind::String:
        break;
      default:
        return errs::Fail(errs::Plain("unsupported key type: " + std::string(TypeName(e.first.kind()))));
    }
  }
  auto data = std::make_shared<const MapData>(std::move(entries));
  // The sorted index puts equal keys side by side (small maps are checked pairwise).
  const auto& es = data->entries();
  for (std::size_t i = 0; i < es.size(); ++i) {
    // find returns the first of several equal keys, so a later one gets an address that is not its
    // own. With keys 1 and 1u, the lookup at i = 1 returns the value at 0 and the map is refused.
    if (data->find(es[i].first) != &es[i].second) {
      return errs::Fail(errs::Plain("Failed with repeated key"));
    }
  }
  Value v;
  v.kind_ = Kind::Map;
  v.obj_ = std::move(data);
  return v;
}

namespace {
// Built on first use rather than at start-up, which every command pays for.
const std::string& emptyString() {
  static const std::string empty;
  return empty;
}
const std::vector<Value>& emptyList() {
  static const std::vector<Value> empty;
  return empty;
}
const MapData& emptyMap() {
  static const MapData empty({});
  return empty;
}
}  // namespace

// A value of another kind yields a static empty string, so the reference is valid whatever the
// kind.
const std::string& Value::str() const {
  if (kind_ == Kind::String || kind_ == Kind::Bytes || kind_ == Kind::Error) {
    return *static_cast<const std::string*>(obj_.get());
  }
  return emptyString();
}

const std::vector<Value>& Value::list() const {
  if (kind_ == Kind::List) return *static_cast<const std::vector<Value>*>(obj_.get());
  return emptyList();
}

const MapData& Value::map() const {
  if (kind_ == Kind::Map) return *static_cast<const MapData*>(obj_.get());
  return emptyMap();
}

// ---------------------------------------------------------------------------
// Map keys.

namespace {

// Keys normalised so that 1, 1u and 1.0 are one key.
struct Key {
  int cat = -1;  // 0 bool, 1 number, 2 string; -1 not a key
  // Wide enough for both the lowest int64 and the highest uint64, so signed and unsigned keys
  // compare without wrapping.
  __int128 num = 0;
  // A view into text owned elsewhere, so a Key must not outlive the string it was made from.
  std::string_view str;
};

Key keyOf(const Value& v) {
  Key k;
  switch (v.kind()) {
    case Kind::Bool:
      k.cat = 0;
      k.num = v.boolValue() ? 1 : 0;
      break;
    case Kind::Int:
      k.cat = 1;
      k.num = v.intValue();
      break;
    case Kind::Uint:
      k.cat = 1;
      k.num = static_cast<__int128>(v.uintValue());
      break;
    case Kind::Double: {
      double d = v.doubleValue();
      // Only whole doubles from -2^63 up to, but not including, 2^64 become number keys; 1.5,
      // infinities and NaN keep cat -1. The range test must come before the casts, which are
      // undefined for doubles that do not fit.
      if (d >= -9223372036854775808.0 && d < 18446744073709551616.0 && d == std::trunc(d)) {
        k.cat = 1;
        // Neither integer type covers the whole range: -1.0 needs the signed cast and 2^63 the
        // unsigned one.
        k.num = d < 0 ? static_cast<__int128>(static_cast<std::int64_t>(d))
                      : static_cast<__int128>(static_cast<std::uint64_t>(d));
      }
      break;
    }
    case Kind::String:
      k.cat = 2;
      k.str = v.str();
      break;
    default:
      break;
  }
  return k;
}

// The category decides first, so true and 1 stay different keys although both have num 1.
int compareKeys(const Key& a, const Key& b) {
  if (a.cat != b.cat) return a.cat < b.cat ? -1 : 1;
  if (a.cat == 2) return a.str.compare(b.str) < 0 ? -1 : (a.str == b.str ? 0 : 1);
  return a.num < b.num ? -1 : (a.num == b.num ? 0 : 1);
}

constexpr std::size_t kLinearLookup = 8;

}  // namespace

// Up to eight entries leave sorted_ empty, which lookup takes as the sign to scan. Above that,
// sorted_ holds positions into entries_, which keeps the order given.
MapData::MapData(std::vector<std::pair<Value, Value>> entries) : entries_(std::move(entries)) {
  if (entries_.size() <= kLinearLookup) return;
  sorted_.resize(entries_.size());
  for (std::uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
  // Stability keeps equal keys in entry order, so the binary search finds the earliest one, just
  // as the scan does. The repeat check in Value::Map depends on this.
  std::stable_sort(sorted_.begin(), sorted_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return compareKeys(keyOf(entries_[a].first), keyOf(entries_[b].first)) < 0;
  });
}

namespace {

const Value* lookup(const std::vector<std::pair<Value, Value>>& entries, const std::vector<std::uint32_t>& sorted,
                    const Key& k) {
  // Must come before the search, as compareKeys would call two Keys with cat -1 equal.
  if (k.cat < 0) return nullptr;
  if (sorted.empty()) {
    for (const auto& e : entries) {
      if (compareKeys(keyOf(e.first), k) == 0) return &e.second;
    }
    return nullptr;
  }
  auto it = std::lower_bound(sorted.begin(), sorted.end(), k, [&entries](std::uint32_t i, const Key& want) {
    return compareKeys(keyOf(entries[i].first), want) < 0;
  });
  // lower_bound stops at the first key not less than k, which may be a larger key or the end, so
  // equality still has to be checked.
  if (it == sorted.end() || compareKeys(keyOf(entries[*it].first), k) != 0) return nullptr;
  return &entries[*it].second;
}

}  // namespace

const Value* MapData::find(const Value& key) const { return lookup(entries_, sorted_, keyOf(key)); }

const Value* MapData::find(std::string_view key) const {
  Key k;
  k.cat = 2;
  k.str = key;
  return lookup(entries_, sorted_, k);
}

// ---------------------------------------------------------------------------
// Equality and numeric order.

int CompareNumbers(const Value& a, const Value& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  auto cmpDouble = [](double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return kUnordered;
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  switch (a.kind()) {
    case Kind::Int:
      switch (b.kind()) {
        case Kind::Int: return cmp(a.intValue(), b.intValue());
        case Kind::Uint:
          // Settled before the cast, which would turn -1 into 18446744073709551615 and make it the
          // larger.
          if (a.intValue() < 0) return -1;
          return cmp(static_cast<std::uint64_t>(a.intValue()), b.uintValue());
        case Kind::Double: return cmpDouble(static_cast<double>(a.intValue()), b.doubleValue());
        default: return kUnordered;
      }
    case Kind::Uint:
      switch (b.kind()) {
        // Two integers are never unordered, so the result can simply be negated.
        case Kind::Int: return -CompareNumbers(b, a);
        case Kind::Uint: return cmp(a.uintValue(), b.uintValue());
        case Kind::Double: return cmpDouble(static_cast<double>(a.uintValue()), b.doubleValue());
        default: return kUnordered;
      }
    case Kind::Double:
      switch (b.kind()) {
        case Kind::Int:
        case Kind::Uint: {
          int r = CompareNumbers(b, a);
          // kUnordered is 2 and must pass through unchanged, since -2 would not be recognised. For
          // 1.5 against 1, the swapped call gives -1 and this returns 1.
          return r == kUnordered ? r : -r;
        }
        case Kind::Double: return cmpDouble(a.doubleValue(), b.doubleValue());
        default: return kUnordered;
      }
    default:
      return kUnordered;
  }
}

bool IsNumber(Kind k) { return k == Kind::Int || k == Kind::Uint || k == Kind::Double; }

bool Equal(const Value& a, const Value& b) {
  // Comes ahead of the kind test so that 1 equals 1u and 1.0. NaN gives kUnordered, which is not
  // 0, so it does not equal even itself.
  if (IsNumber(a.kind()) && IsNumber(b.kind())) return CompareNumbers(a, b) == 0;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.boolValue() == b.boolValue();
    case Kind::String:
    case Kind::Bytes: return a.str() == b.str();
    case Kind::Type: return a.typeValue() == b.typeValue();
    case Kind::List: {
      const auto& x = a.list();
      const auto& y = b.list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!Equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::Map: {
      const MapData& x = a.map();
      const MapData& y = b.map();
      if (x.size() != y.size()) return false;
      // One direction is enough: the sizes agree and Value::Map lets no key repeat, so once every
      // key of x is found in y, y has none left over. Keys match by value, so a map with key 1 can
      // equal one with key 1u.
      for (const auto& [k, v] : x.entries()) {
        const Value* other = y.find(k);
        if (!other || !Equal(v, *other)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace velmora::cel
