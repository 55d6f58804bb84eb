"""Unit tests of the generator's reading of the description (run by CTest)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import model  # noqa: E402
from emit_models import Emitter  # noqa: E402
from emit_operations import OperationEmitter  # noqa: E402
from operations import load_operations  # noqa: E402


def load(schemas, paths=None, tags=None):
    doc = {'openapi': '3.0.3', 'paths': paths or {}, 'components': {'schemas': schemas},
           'tags': [{'name': t} for t in (tags or [])]}
    loader = model.Loader(doc)
    m = loader.load()
    m.loader = loader
    return m


def op(tag, body=None, reply=None):
    o = {'operationId': 'Op' + tag, 'tags': [tag], 'responses': {}}
    if body:
        o['requestBody'] = {'content': {'application/json': {'schema': {'$ref': '#/components/schemas/' + body}}}}
    if reply:
        o['responses']['2XX'] = {'content': {'application/json': {'schema': {'$ref': '#/components/schemas/' + reply}}}}
    return o


class Naming(unittest.TestCase):
    def test_camel(self):
        cases = {'job_type': 'JobType', 'id': 'Id', 'video_s3_url': 'VideoS3Url', '3d': 'N3d',
                 '16:9': 'N16_9', '1:69': 'N1_69', 'auto:prop': 'AutoProp', 'app-detail': 'AppDetail',
                 'Idempotency-Key': 'IdempotencyKey'}
        for key, want in cases.items():
            self.assertEqual(model.camel(key), want, key)

    def test_enum_value_names_stay_distinct(self):
        m = load({'E': {'type': 'string', 'enum': ['a_b', 'a-b', 'valid']}})
        self.assertEqual(Emitter(m).enum_value_names(m.enums['E']), ['AB', 'AB2', 'Valid_'])


class Presence(unittest.TestCase):
    def test_required_nullable_optional(self):
        m = load({'R': {'type': 'object', 'required': ['a', 'b'], 'properties': {
            'a': {'type': 'string'}, 'b': {'type': 'string', 'nullable': True}, 'c': {'type': 'string'}}}})
        self.assertEqual([f.presence for f in m.records['R'].fields], ['required', 'nullable', 'optional'])

    def test_faults_are_refused(self):
        bad = [
            {'R': {'type': 'object', 'properties': {'a': {'type': 'string', 'nullable': True}}}},
            {'R': {'type': 'object', 'required': ['x'], 'properties': {'a': {'type': 'string'}}}},
            {'R': {'type': 'object', 'properties': {'a': {'type': 'string', 'format': 'ipv4'}}}},
            {'R': {'type': 'object', 'properties': {'a': {'$ref': '#/components/schemas/Missing'}}}},
            {'R': {'type': 'object', 'properties': {'a': {'type': 'object', 'properties': {'b': {}}}}}},
            {'R': {'type': 'object', 'properties': {'a_b': {'type': 'string'}, 'a-b': {'type': 'string'}}}},
            {'R': {'type': 'object', 'properties': {'aB': {'type': 'string'}, 'ab': {'type': 'string'}}}},
            {'R': {'type': 'object', 'properties': {'a': {'$ref': '#/components/schemas/R'}}}},
            {'U': {'oneOf': [{'$ref': '#/components/schemas/M'}],
                   'discriminator': {'propertyName': 'kind', 'mapping': {}}},
             'M': {'type': 'object', 'required': ['kind'], 'properties': {'kind': {'type': 'string'}}}},
            {'U': {'oneOf': [{'$ref': '#/components/schemas/M'}],
                   'discriminator': {'propertyName': 'kind', 'mapping': {'m': '#/components/schemas/M'}}},
             'M': {'type': 'object', 'properties': {'kind': {'type': 'string'}}}},
        ]
        for schemas in bad:
            with self.assertRaises(model.DescriptionError, msg=repr(schemas)):
                m = load(schemas)
                Emitter(m).areas()


class Areas(unittest.TestCase):
    def test_shared_records_go_to_the_common_part(self):
        schemas = {
            'Shared': {'type': 'object', 'properties': {'leaf': {'$ref': '#/components/schemas/Leaf'}}},
            'Leaf': {'type': 'object', 'properties': {'x': {'type': 'string'}}},
            'A': {'type': 'object', 'properties': {'s': {'$ref': '#/components/schemas/Shared'}}},
            'B': {'type': 'object', 'properties': {'s': {'$ref': '#/components/schemas/Shared'}}},
            'Orphan': {'type': 'object', 'properties': {}},
        }
        paths = {'/a': {'post': op('Alpha', body='A')}, '/b': {'get': op('Beta', reply='B')}}
        m = load(schemas, paths, ['Alpha', 'Beta'])
        areas = dict(Emitter(m).areas())
        self.assertEqual(areas['Alpha'], ['A'])
        self.assertEqual(areas['Beta'], ['B'])
        # Dependencies come first within a part.
        self.assertEqual(areas['Common'], ['Leaf', 'Shared', 'Orphan'])


class Operations(unittest.TestCase):
    E = {'E': {'type': 'string', 'enum': ['x']}, 'B': {'type': 'object', 'properties': {}}}

    def ops(self, item):
        m = load(self.E, {'/things/{a}/{b}': item}, ['T'])
        return load_operations(m)

    def good(self, **extra):
        o = {'operationId': 'PutThing', 'tags': ['T'], 'x-params-record': 'PutThingParams', 'parameters': [
            {'name': 'a', 'in': 'path', 'required': True, 'schema': {'type': 'string'}},
            {'name': 'b', 'in': 'path', 'required': True, 'schema': {'type': 'string', 'format': 'uuid'}},
            {'name': 'kind', 'in': 'query', 'required': True, 'schema': {'$ref': '#/components/schemas/E'},
             'x-field': 'Kind'},
            {'name': 'tags', 'in': 'query', 'schema': {'type': 'array', 'items': {'type': 'string'}}, 'x-field': 'Tags'},
            {'name': 'Idempotency-Key', 'in': 'header', 'schema': {'type': 'string', 'format': 'uuid'},
             'x-field': 'IdempotencyKey'}],
            'x-with-body': True,
            'requestBody': {'required': True, 'content': {'application/json': {'schema': {'$ref': '#/components/schemas/B'}}}},
            'responses': {}}
        o.update(extra)
        return o

    def test_reads_the_operation(self):
        (o,) = self.ops({'put': self.good()})
        self.assertEqual((o.method, o.path_format, o.body), ('PUT', '/things/%s/%s', 'B'))
        self.assertEqual([(p.arg, p.kind) for p in o.path_params], [('a', 'string'), ('b', 'uuid')])
        self.assertEqual([(p.key, p.where, p.required) for p in o.params],
                         [('kind', 'query', True), ('tags', 'query', False), ('Idempotency-Key', 'header', False)])

    def test_emitted_builder_keeps_parameter_order(self):
        m = load(self.E, {'/things/{a}/{b}': {'put': self.good()}}, ['T'])
        em = OperationEmitter(m, Emitter(m))
        (o,) = em.ops
        text = em.builder_def(o, 'raw')
        order = [text.index(s) for s in ('OperationURL', 'q.add("kind"', 'q.addList("tags"', 'NewRequest(',
                                         'SetHeaderParam')]
        self.assertEqual(order, sorted(order))
        self.assertIn('"/things/%s/%s", {PathParam(a), PathParam(b)}', text)
        self.assertIn('return NewPutThingRequestWithBody(server, a, b, params, "application/json"',
                      em.builder_def(o, 'json'))

    def test_faults_are_refused(self):
        g = self.good()
        swapped = dict(g, parameters=[g['parameters'][1], g['parameters'][0]] + g['parameters'][2:])
        no_record = {k: v for k, v in g.items() if k != 'x-params-record'}
        no_body_flag = {k: v for k, v in g.items() if k != 'x-with-body'}
        list_header = dict(g, parameters=g['parameters'][:2] + [
            {'name': 'H', 'in': 'header', 'schema': {'type': 'array', 'items': {'type': 'string'}}, 'x-field': 'H'}])
        wrong_field = dict(g, parameters=g['parameters'][:2] + [
            {'name': 'kind', 'in': 'query', 'schema': {'type': 'string'}, 'x-field': 'Type'}])
        cookie = dict(g, parameters=g['parameters'][:2] + [
            {'name': 'c', 'in': 'cookie', 'schema': {'type': 'string'}, 'x-field': 'C'}])
        body_enum = dict(g, requestBody={'required': True, 'content': {
            'application/json': {'schema': {'$ref': '#/components/schemas/E'}}}})
        for bad in (swapped, no_record, no_body_flag, list_header, wrong_field, cookie, body_enum,
                    dict(g, operationId='lower')):
            with self.assertRaises(model.DescriptionError, msg=repr(bad)):
                self.ops({'put': bad})

    def test_the_description_has_103_operations(self):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'api', 'openapi.yaml')
        ops = load_operations(model.load(path))
        self.assertEqual(len(ops), 103)
        self.assertEqual(sum(o.with_body for o in ops), 53)
        self.assertEqual(len({o.params_record for o in ops if o.params_record}), 30)


if __name__ == '__main__':
    unittest.main()
