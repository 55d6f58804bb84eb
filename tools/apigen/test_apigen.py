"""Unit tests of the generator's reading of the description (run by CTest)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import model  # noqa: E402
from emit_models import Emitter  # noqa: E402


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


if __name__ == '__main__':
    unittest.main()
