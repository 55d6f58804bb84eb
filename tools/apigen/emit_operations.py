"""Emits the operations: parameter records, request builders, the client's
methods (declared inside Client through an include) and the table of routes.
The builders call the hand-written steps of sdk/api/builder.hpp."""

from emit_models import GEN_DIR, HEADER, NS, QUAL, cpp_string
from model import area_of
from operations import load_operations

RESERVED_ARGS = {'ctx', 'server', 'params', 'body', 'contentType', 'editors'}


class OperationEmitter:
    def __init__(self, model, models, tus=3):
        self.m = model
        self.em = models
        self.tus = tus
        self.ops = load_operations(model)

    # ---- types and signatures ----------------------------------------------

    def param_type(self, t, avoid):
        k = t.kind
        if k == 'list':
            return 'std::vector<%s>' % self.param_type(t.elem, avoid)
        if k == 'enum':
            return QUAL + t.name if t.name in avoid else t.name
        return {'string': 'std::string', 'int64': 'std::int64_t', 'double': 'double', 'bool': 'bool',
                'uuid': QUAL + 'UUID' if 'UUID' in avoid else 'UUID'}[k]

    def params_decl(self, op):
        avoid = {p.field for p in op.params}
        out = ['// Query and header parameters of %s.' % op.name, 'struct %s {' % op.params_record]
        for p in op.params:
            t = self.param_type(p.type, avoid)
            if not p.required:
                t = 'std::optional<%s>' % t
            init = ' = false' if p.required and p.type.kind == 'bool' else (
                ' = 0' if p.required and p.type.kind in ('int64', 'double') else '')
            note = '%s %s' % ('header' if p.where == 'header' else 'query', cpp_string(p.key))
            if p.send_empty:
                note += ', sent also when empty'
            out.append('  %s %s%s;  // %s' % (t, p.field, init, note))
        out.append('')
        out.append('  friend bool operator==(const %s&, const %s&) = default;' % (op.params_record, op.params_record))
        out.append('};')
        return '\n'.join(out)

    def path_args(self, op):
        out = []
        for p in op.path_params:
            arg = p.arg + '_' if p.arg in RESERVED_ARGS else p.arg
            out.append(('const UUID& ' if p.kind == 'uuid' else 'std::string_view ') + arg)
        return out

    def arg_names(self, op):
        return [(p.arg + '_' if p.arg in RESERVED_ARGS else p.arg) for p in op.path_params]

    def builder_args(self, op, form):
        """form: 'plain' (no body), 'json' or 'raw' (WithBody)."""
        args = ['std::string_view server'] + self.path_args(op)
        if op.params_record:
            args.append('const %s* params' % op.params_record)
        if form == 'json':
            args.append('const %s& body' % op.body)
        elif form == 'raw':
            args += ['std::string_view contentType', 'Body body']
        return args

    def method_args(self, op, form, defaults):
        args = ['const http::Context& ctx'] + self.path_args(op)
        if op.params_record:
            args.append('const %s* params' % op.params_record)
        if form == 'json':
            args.append('const %s& body' % op.body)
        elif form == 'raw':
            args += ['std::string_view contentType', 'Body body']
        args.append('const Editors& editors' + (' = {}' if defaults else ''))
        return args

    def forms(self, op):
        return ['json', 'raw'] if op.with_body else ['plain']

    def builder_name(self, op, form):
        return 'New%sRequest%s' % (op.name, 'WithBody' if form == 'raw' else '')

    def method_name(self, op, form):
        return op.name + ('WithBody' if form == 'raw' else '')

    # ---- definitions ---------------------------------------------------------

    def builder_def(self, op, form):
        name = self.builder_name(op, form)
        out = ['errs::Result<Request> %s(%s) {' % (name, ', '.join(self.builder_args(op, form)))]
        call_args = ['server'] + self.arg_names(op) + (['params'] if op.params_record else [])
        if form == 'json':
            out.append('  auto encoded = JSONBody(body);')
            out.append('  if (!encoded) return errs::Fail(encoded.error());')
            out.append('  return %s(%s, "application/json", std::move(*encoded));'
                       % (self.builder_name(op, 'raw'), ', '.join(call_args)))
            out.append('}')
            return '\n'.join(out)
        segs = ', '.join('PathParam(%s)' % a for a in self.arg_names(op))
        out.append('  auto url = OperationURL(server, %s, {%s});' % (cpp_string(op.path_format), segs))
        out.append('  if (!url) return errs::Fail(url.error());')
        query = [p for p in op.params if p.where == 'query']
        headers = [p for p in op.params if p.where == 'header']
        if query:
            out.append('  if (params) {')
            out.append('    QueryWriter q;')
            for p in query:
                fn = 'addList' if p.type.kind == 'list' else 'add'
                if p.required:
                    out.append('    q.%s(%s, params->%s);' % (fn, cpp_string(p.key), p.field))
                else:
                    out.append('    if (params->%s) q.%s(%s, *params->%s);' % (p.field, fn, cpp_string(p.key), p.field))
            out.append('    if (auto e = q.apply(*url)) return errs::Fail(e);')
            out.append('  }')
        if form == 'raw':
            out.append('  auto req = NewRequest(%s, *url, std::move(body), contentType);' % cpp_string(op.method))
            out.append('  if (!req) return req;')
            target = '*req'
        else:
            out.append('  auto req = NewRequest(%s, *url);' % cpp_string(op.method))
            target = 'req'
        if headers:
            out.append('  if (params) {')
            for p in headers:
                set_stmt = 'if (auto e = SetHeaderParam(%s, %s, %%s)) return errs::Fail(e);' % (target, cpp_string(p.key))
                if p.required:
                    out.append('    ' + set_stmt % ('params->' + p.field))
                else:
                    out.append('    if (params->%s) {' % p.field)
                    out.append('      ' + set_stmt % ('*params->' + p.field))
                    out.append('    }')
            out.append('  }')
        out.append('  return req;')
        out.append('}')
        return '\n'.join(out)

    def method_def(self, op, form):
        name = self.method_name(op, form)
        args = self.method_args(op, form, defaults=False)
        call = ['Server'] + self.arg_names(op) + (['params'] if op.params_record else [])
        if form == 'json':
            call.append('body')
        elif form == 'raw':
            call += ['contentType', 'std::move(body)']
        return '\n'.join([
            'errs::Result<http::Response> Client::%s(%s) const {' % (name, ', '.join(args)),
            '  return send(ctx, %s(%s), editors);' % (self.builder_name(op, form), ', '.join(call)),
            '}'])

    # ---- files -------------------------------------------------------------------

    def groups(self):
        """Operations packed by area into self.tus files of similar size."""
        by_tag = {}
        for op in self.ops:
            by_tag.setdefault(op.tag, []).append(op)
        bins = [[0, []] for _ in range(self.tus)]
        for tag, ops in sorted(by_tag.items(), key=lambda x: -sum(len(self.forms(o)) for o in x[1])):
            b = min(bins, key=lambda x: x[0])
            b[0] += sum(len(self.forms(o)) for o in ops)
            b[1].extend(ops)
        return [b[1] for b in bins if b[1]]

    def outputs(self):
        files = ['%s/params.hpp' % GEN_DIR, '%s/requests.hpp' % GEN_DIR, '%s/client_methods.inc' % GEN_DIR,
                 '%s/operation_table.cpp' % GEN_DIR]
        files += ['%s/operations_%d.cpp' % (GEN_DIR, i + 1) for i in range(len(self.groups()))]
        return files

    def body_header(self, name):
        obj = self.m.records.get(name) or self.m.unions.get(name)
        return self.em.header_of(area_of(obj))

    def emit(self):
        files = {}
        with_params = [op for op in self.ops if op.params_record]
        h = [HEADER + '#pragma once', '// The parameter records of the operations.',
             '#include <cstdint>', '#include <optional>', '#include <string>', '#include <vector>', '',
             '#include "sdk/api/generated/enums.hpp"', '#include "sdk/api/uuid.hpp"', '',
             'namespace %s {' % NS, '']
        for op in with_params:
            h.append(self.params_decl(op))
            h.append('')
        h.append('}  // namespace %s' % NS)
        files['%s/params.hpp' % GEN_DIR] = '\n'.join(h) + '\n'

        bodies = []
        for op in self.ops:
            if op.body and op.body not in bodies:
                bodies.append(op.body)
        h = [HEADER + '#pragma once',
             '// The request builders: New<Op>Request, and for an operation with a body',
             '// New<Op>RequestWithBody. The first failing step returns its error and no',
             '// request.',
             '#include <string_view>', '',
             '#include "sdk/api/generated/params.hpp"', '#include "sdk/api/request.hpp"', '',
             'namespace %s {' % NS, '', '// Body records (sdk/api/generated/models.hpp).']
        for b in sorted(bodies):
            h.append('%s %s;' % ('struct' if b in self.m.records else 'class', b))
        h.append('')
        for op in self.ops:
            for form in self.forms(op):
                h.append('errs::Result<Request> %s(%s);' % (self.builder_name(op, form),
                                                            ', '.join(self.builder_args(op, form))))
        h += ['', '}  // namespace %s' % NS]
        files['%s/requests.hpp' % GEN_DIR] = '\n'.join(h) + '\n'

        inc = [HEADER.rstrip('\n') + ' Included inside struct Client.', '']
        for op in self.ops:
            inc.append('// %s %s' % (op.method, op.path))
            for form in self.forms(op):
                inc.append('errs::Result<http::Response> %s(%s) const;'
                           % (self.method_name(op, form), ', '.join(self.method_args(op, form, defaults=True))))
        files['%s/client_methods.inc' % GEN_DIR] = '\n'.join(inc) + '\n'

        t = [HEADER + '#include "sdk/api/operations.hpp"', '', 'namespace %s {' % NS, '', 'namespace {', '',
             'constexpr OperationInfo kOperations[] = {']
        for op in self.ops:
            t.append('    {%s, %s, %s, %s, %s},' % (cpp_string(op.name), cpp_string(op.method), cpp_string(op.path),
                                                   cpp_string(op.tag), 'true' if op.with_body else 'false'))
        t += ['};', '', '}  // namespace', '',
              'std::span<const OperationInfo> Operations() { return kOperations; }', '',
              '}  // namespace %s' % NS]
        files['%s/operation_table.cpp' % GEN_DIR] = '\n'.join(t) + '\n'

        for i, group in enumerate(self.groups()):
            headers = sorted({self.body_header(op.body) for op in group if op.body})
            c = [HEADER + '#include <utility>', '', '#include "sdk/api/builder.hpp"', '#include "sdk/api/client.hpp"']
            c += ['#include "%s"' % hd for hd in headers]
            c += ['', 'namespace %s {' % NS, '']
            for op in group:
                c.append('// ---- %s: %s %s' % (op.name, op.method, op.path))
                c.append('')
                for form in self.forms(op):
                    c.append(self.builder_def(op, form))
                    c.append('')
                for form in self.forms(op):
                    c.append(self.method_def(op, form))
                    c.append('')
            c.append('}  // namespace %s' % NS)
            files['%s/operations_%d.cpp' % (GEN_DIR, i + 1)] = '\n'.join(c) + '\n'
        return files
