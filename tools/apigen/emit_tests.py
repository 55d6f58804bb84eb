"""Emits a round-trip test: every record with every field set is written,
read back (leniently and strictly) and compared, and written again to the same
bytes."""

from emit_models import HEADER, NS, cpp_string


class TestEmitter:
    def __init__(self, model, models):
        self.m = model
        self.em = models

    def sample(self, t, key, depth=0):
        """A C++ expression of a non-empty sample value of type t."""
        k = t.kind
        if k == 'string':
            return 'std::string(%s)' % cpp_string('v-%s <&>' % key)
        if k == 'bool':
            return 'true'
        if k == 'int64':
            return 'std::int64_t{9007199254740993}'
        if k == 'double':
            return '0.1'
        if k == 'float':
            return '12.5f'
        if k == 'uuid':
            return 'SampleUUID()'
        if k == 'datetime':
            return 'SampleTime()'
        if k == 'email':
            return 'Email("ann@example.com")'
        if k == 'free':
            return 'SampleObject()'
        if k == 'any':
            return 'SampleObject()'
        if k == 'list':
            return 'std::vector<%s>{%s}' % (self.em.cpp_type(t.elem), self.sample(t.elem, key, depth + 1))
        if k == 'map':
            return 'std::map<std::string, %s>{{"k", %s}}' % (self.em.cpp_type(t.elem), self.sample(t.elem, key, depth + 1))
        if k == 'ref':
            n = t.name
            if n in self.m.enums:
                return '%s(%s::%s)' % (n, n, self.em.enum_value_names(self.m.enums[n])[0])
            return 'Sample%s()' % n
        raise AssertionError(k)

    def emit(self):
        m = self.m
        out = [HEADER + '#include <gtest/gtest.h>', '', '#include <cstdint>', '#include <map>',
               '#include <optional>', '#include <string>', '#include <vector>', '',
               '#include "sdk/api/generated/models.hpp"', '',
               'namespace %s {' % NS, 'namespace {', '',
               'UUID SampleUUID() { return *UUID::Parse("0f8fad5b-d9cb-469f-a165-70867728950e"); }',
               'DateTime SampleTime() { return *DateTime::Parse("2024-02-29T23:59:58.12345+05:30"); }',
               'json::Value SampleObject() {',
               '  return *json::Parse(R"({"big":9007199254740993,"list":[1.5,"<x>",null,true],"nested":{"a":{}}})");',
               '}', '']
        order = [n for _, names in self.em.areas() for n in names]
        for n in order:
            if n in m.records:
                out.append('%s Sample%s();' % (n, n))
            else:
                out.append('%s Sample%s();' % (n, n))
        out.append('')
        for n in order:
            if n in m.records:
                rec = m.records[n]
                out.append('%s Sample%s() {' % (n, n))
                out.append('  %s r;' % n)
                for f in rec.fields:
                    out.append('  r.%s = %s;' % (f.name, self.sample(f.type, f.key)))
                if rec.extra:
                    out.append('  r.Set("zz_extra", *json::Parse(R"({"n":18446744073709551615,"s":"<"})"));')
                out.append('  return r;')
                out.append('}')
            else:
                u = m.unions[n]
                out.append('%s Sample%s() {' % (n, n))
                out.append('  %s u;' % n)
                if u.discriminator:
                    first = u.members[0]
                    out.append('  EXPECT_EQ(u.From%s(Sample%s()), nullptr);' % (first, first))
                else:
                    out.append('  EXPECT_EQ(u.From%s(7), nullptr);' % u.member_names[0])
                out.append('  return u;')
                out.append('}')
            out.append('')
        out.append('template <class T>')
        out.append('void RoundTrip(const char* name, const T& r) {')
        out.append('  SCOPED_TRACE(name);')
        out.append('  auto text = json::Marshal(r);')
        out.append('  ASSERT_TRUE(text.has_value()) << (text ? "" : text.error()->text());')
        out.append('  for (auto mode : {json::Mode::Lenient, json::Mode::Strict}) {')
        out.append('    auto back = json::Unmarshal<T>(*text, mode);')
        out.append('    ASSERT_TRUE(back.has_value()) << (back ? "" : back.error()->text()) << "\\n" << *text;')
        out.append('    EXPECT_TRUE(*back == r) << *text;')
        out.append('    auto again = json::Marshal(*back);')
        out.append('    ASSERT_TRUE(again.has_value());')
        out.append('    EXPECT_EQ(*again, *text);')
        out.append('  }')
        out.append('}')
        out.append('')
        out.append('TEST(RoundTrip, EveryRecordWithEveryFieldSet) {')
        for n in order:
            if n in m.records:
                out.append('  RoundTrip(%s, Sample%s());' % (cpp_string(n), n))
        out.append('}')
        out.append('')
        out.append('TEST(RoundTrip, EveryUnion) {')
        for n in order:
            if n in m.unions:
                out.append('  RoundTrip(%s, Sample%s());' % (cpp_string(n), n))
        out.append('}')
        out.append('')
        out.append('}  // namespace')
        out.append('}  // namespace %s' % NS)
        return '\n'.join(out) + '\n'
