"""Reads the operations of api/openapi.yaml (paths/<path>/<method>) into plain
objects for the operations' emitter: method, path, path parameters, the
parameter record with its query and header parameters, and the JSON body.

Like model.py, it refuses forms it does not understand instead of guessing."""

import re

from model import DescriptionError, Type, _ref_name, camel

METHODS = ('get', 'put', 'post', 'delete', 'patch')
PLACEHOLDER = re.compile(r'\{([^{}]+)\}')
# Scalars a query parameter may hold; a header holds text or a UUID.
QUERY_SCALARS = ('string', 'int64', 'double', 'bool', 'uuid', 'enum')
HEADER_SCALARS = ('string', 'uuid')


class Param:
    def __init__(self, key, where, field, typ, required, send_empty):
        self.key = key            # query key or header name
        self.where = where        # query | header
        self.field = field        # C++ field name in the parameter record
        self.type = typ           # Type; kind 'enum' for an enumeration
        self.required = required
        self.send_empty = send_empty


class PathParam:
    def __init__(self, key, kind):
        self.key = key
        self.kind = kind  # uuid | string
        self.name = camel(key)
        self.arg = self.name[0].lower() + self.name[1:]


class Operation:
    def __init__(self, name, method, path, tag):
        self.name = name
        self.method = method      # upper case
        self.path = path          # with {name} placeholders
        self.tag = tag
        self.path_params = []
        self.params_record = None
        self.params = []
        self.body = None          # schema name of the JSON body
        self.reply = None

    @property
    def path_format(self):
        """The path with each placeholder as %s."""
        return PLACEHOLDER.sub('%s', self.path)

    @property
    def with_body(self):
        return self.body is not None


def _scalar(model, where, schema):
    s = {k: v for k, v in schema.items() if not k.startswith('x-')}
    if '$ref' in s:
        name = _ref_name(s['$ref'])
        if name not in model.enums:
            raise DescriptionError('%s: a parameter refers to %s, which is not an enumeration' % (where, name))
        return Type('enum', name=name)
    t, fmt = s.get('type'), s.get('format')
    kind = {('string', None): 'string', ('string', 'uuid'): 'uuid', ('integer', 'int64'): 'int64',
            ('number', 'double'): 'double', ('boolean', None): 'bool'}.get((t, fmt))
    if kind is None or set(s) - {'type', 'format'}:
        raise DescriptionError('%s: unsupported parameter schema %r' % (where, schema))
    return Type(kind)


def _param_type(model, where, schema):
    if schema.get('type') == 'array':
        if set(schema) - {'type', 'items'}:
            raise DescriptionError('%s: unsupported list parameter %r' % (where, schema))
        return Type('list', elem=_scalar(model, where + '[]', schema['items']))
    return _scalar(model, where, schema)


def _body_schema(op, where):
    rb = op.get('requestBody')
    if rb is None:
        return None
    content = rb.get('content') or {}
    if list(content) != ['application/json'] or not rb.get('required'):
        raise DescriptionError('%s: the body must be required application/json' % where)
    schema = content['application/json'].get('schema') or {}
    if '$ref' not in schema:
        raise DescriptionError('%s: the body must name a schema' % where)
    return _ref_name(schema['$ref'])


def _reply_schema(op):
    for code, resp in (op.get('responses') or {}).items():
        if str(code).startswith('2'):
            sch = (((resp or {}).get('content') or {}).get('application/json') or {}).get('schema')
            if sch and '$ref' in sch:
                return _ref_name(sch['$ref'])
            if sch and sch.get('type') == 'array' and '$ref' in (sch.get('items') or {}):
                return _ref_name(sch['items']['$ref']) + '[]'
    return None


def load_operations(model):
    """The model's operations, in document order."""
    ops, names = [], set()
    for path, method, op in model.operations:
        if method not in METHODS:
            raise DescriptionError('%s: unsupported method %s' % (path, method))
        name = op.get('operationId')
        where = '%s %s' % (method.upper(), path)
        if not name or not re.fullmatch(r'[A-Z][A-Za-z0-9_]*', name):
            raise DescriptionError('%s: operationId %r cannot be a method name' % (where, name))
        if name in names:
            raise DescriptionError('duplicate operationId %s' % name)
        names.add(name)
        if not path.startswith('/'):
            raise DescriptionError('%s: paths begin with "/"' % where)
        o = Operation(name, method.upper(), path, (op.get('tags') or ['Common'])[0])
        placeholders = PLACEHOLDER.findall(path)
        for p in op.get('parameters') or []:
            loc = p.get('in')
            pw = '%s parameter %s' % (name, p.get('name'))
            if loc == 'path':
                if not p.get('required'):
                    raise DescriptionError('%s: path parameters are required' % pw)
                t = _scalar(model, pw, p['schema'])
                if t.kind not in ('uuid', 'string'):
                    raise DescriptionError('%s: a path parameter is text or a UUID' % pw)
                if o.params:
                    raise DescriptionError('%s: path parameters come first' % pw)
                o.path_params.append(PathParam(p['name'], t.kind))
            elif loc in ('query', 'header'):
                t = _param_type(model, pw, p['schema'])
                if loc == 'header' and t.kind not in HEADER_SCALARS:
                    raise DescriptionError('%s: a header is text or a UUID' % pw)
                if t.kind == 'list' and p.get('required'):
                    raise DescriptionError('%s: required lists are not supported' % pw)
                field = p.get('x-field')
                if not field or field != camel(p['name']):
                    raise DescriptionError('%s: x-field must be %s' % (pw, camel(p['name'])))
                if p.get('x-send-empty') and not (loc == 'header' and p.get('required')):
                    raise DescriptionError('%s: x-send-empty is for required headers' % pw)
                o.params.append(Param(p['name'], loc, field, t, bool(p.get('required')),
                                      bool(p.get('x-send-empty'))))
            else:
                raise DescriptionError('%s: parameters in %r are not supported' % (pw, loc))
        if [p.key for p in o.path_params] != placeholders:
            raise DescriptionError('%s: path parameters must be listed in path order' % where)
        if len({p.arg for p in o.path_params}) != len(o.path_params):
            raise DescriptionError('%s: path parameter names collide' % where)
        if len({p.field for p in o.params}) != len(o.params):
            raise DescriptionError('%s: parameter fields collide' % where)
        record = op.get('x-params-record')
        if o.params:
            if record != name + 'Params':
                raise DescriptionError('%s: x-params-record must be %sParams' % (where, name))
            o.params_record = record
        elif record:
            raise DescriptionError('%s: x-params-record without query or header parameters' % where)
        o.body = _body_schema(op, where)
        if bool(op.get('x-with-body')) != (o.body is not None):
            raise DescriptionError('%s: x-with-body must match requestBody' % where)
        if o.body is not None:
            model.kind_of(o.body)
            if o.body in model.enums:
                raise DescriptionError('%s: the body is a record or a union' % where)
        o.reply = _reply_schema(op)
        ops.append(o)
    return ops
