"""Reads api/openapi.yaml into the generator's model: enumerations, records
(with their fields and presence), unions and operations' areas.

The description's conventions are documented at the top of the YAML file; this
module refuses forms it does not understand instead of guessing."""

import re

import yaml

REF_PREFIX = '#/components/schemas/'


_ASCII_LOWER = str.maketrans('ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')


class DescriptionError(Exception):
    pass


def camel(key):
    """Field and value names: words joined in CamelCase ("video_s3_url" ->
    "VideoS3Url"); a digit after a digit keeps a "_" so "16:9" and "1:69"
    stay distinct."""
    parts = [p for p in re.split(r'[^A-Za-z0-9]+', key) if p]
    out = ''
    for p in parts:
        if out and out[-1].isdigit() and p[0].isdigit():
            out += '_'
        out += p[0].upper() + p[1:]
    if not out:
        raise DescriptionError('cannot name %r' % key)
    if out[0].isdigit():
        out = 'N' + out
    return out


def slug(text):
    return re.sub(r'[^a-z0-9]+', '_', text.lower()).strip('_')


class Type:
    """kind: string bool int64 double float uuid datetime email free any
    list map ref (name set; target resolved later to enum/record/union)."""

    def __init__(self, kind, elem=None, name=None):
        self.kind = kind
        self.elem = elem
        self.name = name

    def __repr__(self):
        if self.kind in ('list', 'map'):
            return '%s<%r>' % (self.kind, self.elem)
        if self.kind == 'ref':
            return self.name
        return self.kind


class Field:
    def __init__(self, key, typ, presence):
        self.key = key
        self.name = camel(key)
        self.type = typ
        self.presence = presence  # required | nullable | optional


class Enum:
    def __init__(self, name, values, area_hint):
        self.name = name
        self.values = values
        self.area_hint = area_hint


class Record:
    def __init__(self, name, fields, extra=False, inline_of=None):
        self.name = name
        self.fields = fields
        self.extra = extra
        self.inline_of = inline_of
        self.areas = set()


class Union:
    def __init__(self, name, members, discriminator=None, values=None, member_names=None):
        self.name = name
        self.members = members          # record names, or Types for number members
        self.discriminator = discriminator
        self.values = values or []      # discriminator value per member
        self.member_names = member_names or []
        self.areas = set()


class Model:
    def __init__(self):
        self.enums = {}
        self.records = {}
        self.unions = {}
        self.order = []       # schema names in document order (records, unions)
        self.tags = []        # operation areas in document order
        self.operations = []  # raw (path, method, op) for later emitters

    def kind_of(self, name):
        if name in self.enums:
            return 'enum'
        if name in self.records:
            return 'record'
        if name in self.unions:
            return 'union'
        raise DescriptionError('unknown schema %s' % name)


def _strip(schema):
    return {k: v for k, v in schema.items() if not k.startswith('x-') and k != 'description'}


def _ref_name(ref):
    if not ref.startswith(REF_PREFIX):
        raise DescriptionError('only local schema refs are supported: %s' % ref)
    return ref[len(REF_PREFIX):]


class Loader:
    def __init__(self, doc):
        self.doc = doc
        self.model = Model()

    def type_of(self, where, schema, inline_name=None):
        """Returns (Type, nullable)."""
        s = _strip(schema)
        nullable = bool(s.pop('nullable', False))
        if '$ref' in s:
            return Type('ref', name=_ref_name(s['$ref'])), nullable
        if 'allOf' in s:
            parts = s['allOf']
            if len(parts) != 1 or '$ref' not in parts[0]:
                raise DescriptionError('%s: allOf must wrap one $ref' % where)
            return Type('ref', name=_ref_name(parts[0]['$ref'])), nullable
        if not s:
            return Type('any'), nullable
        t = s.get('type')
        fmt = s.get('format')
        if t == 'string':
            kind = {None: 'string', 'uuid': 'uuid', 'date-time': 'datetime', 'email': 'email'}.get(fmt)
            if kind is None:
                raise DescriptionError('%s: string format %s' % (where, fmt))
            if kind == 'email' and schema.get('x-email-codec', 'address-part') != 'address-part':
                raise DescriptionError('%s: unknown x-email-codec' % where)
            return Type(kind), nullable
        if t == 'integer':
            if fmt != 'int64':
                raise DescriptionError('%s: integer format %s' % (where, fmt))
            return Type('int64'), nullable
        if t == 'number':
            kind = {'double': 'double', 'float': 'float'}.get(fmt)
            if kind is None:
                raise DescriptionError('%s: number format %s' % (where, fmt))
            return Type(kind), nullable
        if t == 'boolean':
            return Type('bool'), nullable
        if t == 'array':
            elem, elem_null = self.type_of(where + '[]', s['items'], inline_name and inline_name + 'Item')
            if elem_null:
                raise DescriptionError('%s: nullable list elements' % where)
            return Type('list', elem=elem), nullable
        if t == 'object':
            if 'properties' in s:
                name = schema.get('x-type-name')
                if not name:
                    raise DescriptionError('%s: inline object without x-type-name' % where)
                self.add_record(name, schema, inline_of=where.split('.')[0])
                return Type('ref', name=name), nullable
            ap = s.get('additionalProperties')
            if ap is True or ap == {}:
                return Type('free'), nullable
            if isinstance(ap, dict):
                elem, elem_null = self.type_of(where + '{}', ap)
                if elem_null:
                    raise DescriptionError('%s: nullable map values' % where)
                return Type('map', elem=elem), nullable
        raise DescriptionError('%s: unsupported schema %r' % (where, schema))

    def add_record(self, name, schema, inline_of=None):
        if name in self.model.records:
            raise DescriptionError('duplicate record %s' % name)
        required = set(schema.get('required', []))
        props = schema.get('properties') or {}
        extra = bool(schema.get('x-extra-properties'))
        ap = schema.get('additionalProperties')
        if extra != (ap is True or ap == {}):
            raise DescriptionError('%s: x-extra-properties and additionalProperties disagree' % name)
        # The decoder matches a member to a field by its key, exactly or else
        # apart from ASCII letter case, and relies on no record declaring two
        # keys that differ only in case.
        folded = {}
        for key in props:
            other = folded.setdefault(key.translate(_ASCII_LOWER), key)
            if other != key:
                raise DescriptionError('%s: keys %s and %s differ only in letter case' % (name, other, key))
        fields = []
        names = set()
        for key, p in props.items():
            typ, nullable = self.type_of('%s.%s' % (name, key), p, camel(key))
            if key in required:
                presence = 'nullable' if nullable else 'required'
            else:
                if nullable:
                    raise DescriptionError('%s.%s: nullable but not required' % (name, key))
                presence = 'optional'
            f = Field(key, typ, presence)
            if f.name in names or f.name in RESERVED_MEMBERS:
                raise DescriptionError('%s.%s: field name %s collides' % (name, key, f.name))
            names.add(f.name)
            fields.append(f)
        for key in required:
            if key not in props:
                raise DescriptionError('%s: required key %s has no property' % (name, key))
        rec = Record(name, fields, extra=extra, inline_of=inline_of)
        self.model.records[name] = rec
        self.model.order.append(name)

    def add_union(self, name, schema):
        members = schema['oneOf']
        disc = schema.get('discriminator')
        if disc:
            prop = disc['propertyName']
            mapping = disc.get('mapping') or {}
            by_member = {_ref_name(v): k for k, v in mapping.items()}
            recs, values = [], []
            for m in members:
                rn = _ref_name(m['$ref'])
                if rn not in by_member:
                    raise DescriptionError('%s: member %s has no discriminator value' % (name, rn))
                recs.append(rn)
                values.append(by_member[rn])
            u = Union(name, recs, discriminator=prop, values=values)
        else:
            names = schema.get('x-member-names')
            if not names or len(names) != len(members):
                raise DescriptionError('%s: union without discriminator needs x-member-names' % name)
            types = []
            for i, m in enumerate(members):
                t, nullable = self.type_of('%s.%d' % (name, i), m)
                if t.kind not in ('int64', 'float', 'double', 'string', 'bool') or nullable:
                    raise DescriptionError('%s: member %d must be a scalar' % (name, i))
                types.append(t)
            u = Union(name, types, member_names=names)
        self.model.unions[name] = u
        self.model.order.append(name)

    def load(self):
        doc = self.doc
        if not str(doc.get('openapi', '')).startswith('3.0'):
            raise DescriptionError('openapi 3.0.x expected')
        self.model.tags = [t['name'] for t in doc.get('tags', [])]
        schemas = doc['components']['schemas']
        for name, s in schemas.items():
            if 'enum' in s:
                if s.get('type') != 'string':
                    raise DescriptionError('%s: enumerations are strings' % name)
                vals = [str(v) for v in s['enum']]
                if len(set(vals)) != len(vals):
                    raise DescriptionError('%s: duplicate values' % name)
                self.model.enums[name] = Enum(name, vals, None)
            elif 'oneOf' in s:
                self.add_union(name, s)
            elif s.get('type') == 'object':
                self.add_record(name, s)
            else:
                raise DescriptionError('%s: unsupported schema' % name)
        for path, item in doc.get('paths', {}).items():
            for method, op in item.items():
                if method == 'parameters':
                    continue
                self.model.operations.append((path, method, op))
        self.resolve()
        self.assign_areas()
        return self.model

    def resolve(self):
        m = self.model

        def check(t, where):
            if t.kind == 'ref':
                m.kind_of(t.name)
            elif t.kind in ('list', 'map'):
                check(t.elem, where)

        for r in m.records.values():
            for f in r.fields:
                check(f.type, '%s.%s' % (r.name, f.key))
        for u in m.unions.values():
            if u.discriminator:
                for mn, val in zip(u.members, u.values):
                    rec = m.records.get(mn)
                    if rec is None:
                        raise DescriptionError('%s: member %s is not a record' % (u.name, mn))
                    f = next((f for f in rec.fields if f.key == u.discriminator), None)
                    if f is None or f.presence != 'required':
                        raise DescriptionError('%s: member %s lacks required %s' % (u.name, mn, u.discriminator))
                    if not (f.type.kind == 'string' or (f.type.kind == 'ref' and f.type.name in m.enums)):
                        raise DescriptionError('%s: discriminator of %s must be text' % (u.name, mn))

    def refs_of(self, name):
        """Schema names a record or union refers to directly."""
        m = self.model
        out = []

        def walk(t):
            if t.kind == 'ref':
                out.append(t.name)
            elif t.kind in ('list', 'map'):
                walk(t.elem)

        if name in m.records:
            for f in m.records[name].fields:
                walk(f.type)
        elif name in m.unions:
            u = m.unions[name]
            if u.discriminator:
                out.extend(u.members)
        return [n for n in out if n not in m.enums]

    def assign_areas(self):
        """An area is an operation tag. A record or union belongs to every area
        whose operations reach it; one reached from several areas (or none)
        goes to the common part, so area headers depend only on it."""
        m = self.model
        seeds = []
        for path, method, op in m.operations:
            tag = (op.get('tags') or ['Common'])[0]
            names = []
            body = (((op.get('requestBody') or {}).get('content') or {}).get('application/json') or {}).get('schema')
            if body:
                names.append(body)
            for code, resp in (op.get('responses') or {}).items():
                sch = (((resp or {}).get('content') or {}).get('application/json') or {}).get('schema')
                if sch:
                    names.append(sch)
            for sch in names:
                if '$ref' in sch:
                    seeds.append((tag, _ref_name(sch['$ref'])))
                elif sch.get('type') == 'array' and '$ref' in sch.get('items', {}):
                    seeds.append((tag, _ref_name(sch['items']['$ref'])))
        for tag, name in seeds:
            stack = [name]
            while stack:
                n = stack.pop()
                if n in m.enums:
                    continue
                obj = m.records.get(n) or m.unions.get(n)
                if tag in obj.areas:
                    continue
                obj.areas.add(tag)
                stack.extend(self.refs_of(n))
        # Inline types live with their parent.
        for r in m.records.values():
            if r.inline_of:
                r.areas = set(m.records[r.inline_of].areas) if r.inline_of in m.records else r.areas

    def dependency_order(self, names):
        """Topological order (dependencies first), stable in document order."""
        m = self.model
        pos = {n: i for i, n in enumerate(m.order)}
        done, out, active = set(), [], set()

        def visit(n):
            if n in done:
                return
            if n in active:
                raise DescriptionError('recursive schema through %s' % n)
            active.add(n)
            for d in sorted(self.refs_of(n), key=lambda x: pos[x]):
                if d in names:
                    visit(d)
            active.discard(n)
            done.add(n)
            out.append(n)

        for n in sorted(names, key=lambda x: pos[x]):
            visit(n)
        return out


RESERVED_MEMBERS = {'AdditionalProperties', 'Get', 'Set', 'MarshalJSON', 'UnmarshalJSON'}


def area_of(obj):
    if len(obj.areas) == 1:
        return next(iter(obj.areas))
    return 'Common'


def load(path):
    with open(path, encoding='utf-8') as f:
        doc = yaml.safe_load(f)
    loader = Loader(doc)
    model = loader.load()
    model.loader = loader
    return model
