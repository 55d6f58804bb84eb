"""Emits a round-trip test: every record with every field set is written,
read back (leniently and strictly) and compared, and written again to the same
bytes. Split over a few files like the records themselves."""

from emit_models import GEN_DIR, HEADER, NS, cpp_string

TEST_HEADER = GEN_DIR + '/roundtrip_test.hpp'


def test_files(n):
    return ['%s/roundtrip_%d_test.cpp' % (GEN_DIR, i + 1) for i in range(n)]


class TestEmitter:
    def __init__(self, model, models, tus=2):
        self.m = model
        self.em = models
        self.tus = tus

    def outputs(self):
        return [TEST_HEADER] + test_files(len(self.groups()))

    def groups(self):
        saved = self.em.tus
        self.em.tus = self.tus
        try:
            return self.em.translation_units(self.em.areas())
        finally:
            self.em.tus = saved

    def sample(self, t, key):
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
        if k in ('free', 'any'):
            return 'SampleObject()'
        if k == 'list':
            return 'OneOf<%s>(%s)' % (self.em.cpp_type(t.elem), self.sample(t.elem, key))
        if k == 'map':
            return 'OneEntry<%s>(%s)' % (self.em.cpp_type(t.elem), self.sample(t.elem, key))
        if k == 'ref':
            n = t.name
            if n in self.m.enums:
                return '%s(%s::%s)' % (n, n, self.em.enum_value_names(self.m.enums[n])[0])
            return 'Sample%s()' % n
        raise AssertionError(k)

    def header(self):
        m = self.m
        out = [HEADER + '#pragma once', '// Sample values of every record and union, one per type.',
               '#include <cstdint>', '#include <map>', '#include <string>', '#include <utility>',
               '#include <vector>', '', '#include "sdk/api/generated/models.hpp"', '',
               'namespace %s::roundtrip {' % NS, '',
               'UUID SampleUUID();', 'DateTime SampleTime();', 'json::Value SampleObject();', '',
               'template <class T>', 'std::vector<T> OneOf(T v) {', '  std::vector<T> out;',
               '  out.push_back(std::move(v));', '  return out;', '}', '',
               'template <class T>', 'std::map<std::string, T> OneEntry(T v) {',
               '  std::map<std::string, T> out;', '  out.emplace("k", std::move(v));', '  return out;', '}', '',
               '// Writes r, reads it back in both modes, compares, and writes it again.',
               'void Check(const char* name, const errs::Result<std::string>& text,',
               '           bool (*readBack)(std::string_view, json::Mode, const void*, std::string&, errs::Err&),',
               '           const void* original);', '',
               'template <class T>',
               'bool ReadBackAs(std::string_view text, json::Mode mode, const void* original, std::string& again,',
               '                errs::Err& err) {',
               '  auto back = json::Unmarshal<T>(text, mode);',
               '  if (!back) {', '    err = back.error();', '    return false;', '  }',
               '  auto out = json::Marshal(*back);',
               '  if (!out) {', '    err = out.error();', '    return false;', '  }',
               '  again = std::move(*out);',
               '  return *back == *static_cast<const T*>(original);', '}', '',
               'template <class T>', 'void RoundTrip(const char* name, const T& r) {',
               '  Check(name, json::Marshal(r), &ReadBackAs<T>, &r);', '}', '']
        for _, names in self.em.areas():
            for n in names:
                out.append('%s Sample%s();' % (n, n))
        out += ['', '}  // namespace %s::roundtrip' % NS]
        return '\n'.join(out) + '\n'

    def sample_def(self, n):
        m = self.m
        out = []
        if n in m.records:
            rec = m.records[n]
            out.append('%s Sample%s() {' % (n, n))
            out.append('  %s r;' % n)
            for f in rec.fields:
                out.append('  r.%s = %s;' % (f.name, self.sample(f.type, f.key)))
            if rec.extra:
                out.append('  r.Set("zz_extra", *json::Parse(R"({"n":18446744073709551615,"s":"<"})"));')
            out.append('  return r;')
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
        return '\n'.join(out)

    def emit(self):
        files = {TEST_HEADER: self.header()}
        for i, (path, group) in enumerate(zip(test_files(len(self.groups())), self.groups())):
            out = [HEADER + '#include <gtest/gtest.h>', '', '#include "%s"' % TEST_HEADER, '',
                   'namespace %s::roundtrip {' % NS, '']
            if i == 0:
                out += ['UUID SampleUUID() { return *UUID::Parse("0f8fad5b-d9cb-469f-a165-70867728950e"); }',
                        'DateTime SampleTime() { return *DateTime::Parse("2024-02-29T23:59:58.12345+05:30"); }',
                        'json::Value SampleObject() {',
                        '  return *json::Parse(R"({"big":9007199254740993,"list":[1.5,"<x>",null,true],"nested":{"a":{}}})");',
                        '}', '',
                        'void Check(const char* name, const errs::Result<std::string>& text,',
                        '           bool (*readBack)(std::string_view, json::Mode, const void*, std::string&, errs::Err&),',
                        '           const void* original) {',
                        '  SCOPED_TRACE(name);',
                        '  ASSERT_TRUE(text.has_value()) << text.error()->text();',
                        '  for (auto mode : {json::Mode::Lenient, json::Mode::Strict}) {',
                        '    std::string again;',
                        '    errs::Err err;',
                        '    bool equal = readBack(*text, mode, original, again, err);',
                        '    ASSERT_EQ(err, nullptr) << err->text() << "\\n" << *text;',
                        '    EXPECT_TRUE(equal) << *text;',
                        '    EXPECT_EQ(again, *text);',
                        '  }',
                        '}', '']
            names = [n for _, ns in group for n in ns]
            for n in names:
                out.append(self.sample_def(n))
                out.append('')
            out.append('TEST(RoundTrip, EveryRecordAndUnionPart%d) {' % (i + 1))
            for n in names:
                out.append('  RoundTrip(%s, Sample%s());' % (cpp_string(n), n))
            out.append('}')
            out += ['', '}  // namespace %s::roundtrip' % NS]
            files[path] = '\n'.join(out) + '\n'
        return files
