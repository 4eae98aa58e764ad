// Builds the GeoJSON tree of the sample data from the county boundaries of
// the us-atlas package (TopoJSON made from the Census Bureau's cartographic
// boundary files, 1:10,000,000). orvex-geo2shp then turns it into the
// shapefile source tree that orvex-pack reads.
//
//   node make-source.mjs --modules DIR --out DIR
//
// --modules: the folder holding node_modules (us-atlas and topojson-client).
// --out: the GeoJSON tree to write (created; existing files are replaced).
//
// Output, all text in UTF-8:
//   OUT/tree.tsv                     one line per county, in tree order:
//                                    state FIPS, postal code, state name, county FIPS, county name
//   OUT/<ST>/<CCC>/CTYCU.geojson     the county polygon
//   OUT/<ST>/<CCC>/LKF.geojson       the county's boundary, one line per TopoJSON arc
//   OUT/<ST>/<CCC>/LPT.geojson       one point inside the county
//   OUT/<ST>/<CCC>/MET.geojson       data only: where each layer comes from and its feature count
//   OUT/<ST>/<CCC>/META.txt          plain text about the data's origin
// Each FeatureCollection carries two members of its own: "shapeKind" (P, L, X
// or D) and "fields", the dBASE fields of its attribute table in order
// ({name, type S|I|D, width, decimals}).
//
// The output depends only on the pinned package versions: no clock, no
// randomness, no locale-dependent sorting, coordinates rounded to millionths
// of a degree (the resolution of the compact shape stream).

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const States = [
  { fips: '10', code: 'DE' },
  { fips: '19', code: 'IA' },
  { fips: '35', code: 'NM' },
];

const EarthRadiusKm = 6378.137;

function ParseArguments(argv) {
  const options = { modules: process.cwd(), out: null };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value for ${key}`);
    if (key === '--modules') options.modules = value;
    else if (key === '--out') options.out = value;
    else throw new Error(`unknown argument ${key}`);
  }
  if (!options.out) throw new Error('usage: node make-source.mjs --modules DIR --out DIR');
  return options;
}

function Round6(value) {
  return Math.round(value * 1e6) / 1e6;
}

// Plain code-unit order, the same on every machine.
function CompareText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Twice the signed planar area of a closed ring; positive when counter-clockwise.
function SignedArea2(ring) {
  let sum = 0;
  for (let i = 0; i + 1 < ring.length; ++i) {
    sum += ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1];
  }
  return sum;
}

// Shapefile rings: outer rings clockwise, holes counter-clockwise.
function Orient(ring, outer) {
  const clockwise = SignedArea2(ring) < 0;
  return clockwise === outer ? ring : ring.slice().reverse();
}

// Area of a ring on the sphere in square kilometres (always positive).
function SphericalRingArea(ring) {
  const rad = Math.PI / 180;
  let sum = 0;
  for (let i = 0; i + 1 < ring.length; ++i) {
    const [x1, y1] = ring[i];
    const [x2, y2] = ring[i + 1];
    sum += (x2 - x1) * rad * (2 + Math.sin(y1 * rad) + Math.sin(y2 * rad));
  }
  return Math.abs((sum * EarthRadiusKm * EarthRadiusKm) / 2);
}

// Polygons of a Polygon or MultiPolygon geometry as arrays of rings, rounded
// and oriented for a shapefile.
function PolygonsOf(geometry) {
  const polygons = geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.coordinates;
  return polygons.map((rings) =>
    rings.map((ring, index) => Orient(ring.map(([x, y]) => [Round6(x), Round6(y)]), index === 0)),
  );
}

function PolygonArea(polygon) {
  return polygon.reduce((area, ring, index) => area + (index === 0 ? 1 : -1) * SphericalRingArea(ring), 0);
}

// A point inside the polygon: the middle of the widest inside span of a
// horizontal line through the middle of its bounding box. The line is moved
// to halfway between the two vertex latitudes nearest to the middle so that
// it passes through no vertex.
function InteriorPoint(polygon) {
  let minY = Infinity;
  let maxY = -Infinity;
  for (const [, y] of polygon[0]) {
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  const middle = (minY + maxY) / 2;
  let below = minY;
  let above = maxY;
  for (const ring of polygon) {
    for (const [, y] of ring) {
      if (y <= middle && y > below) below = y;
      if (y > middle && y < above) above = y;
    }
  }
  const scanY = (below + above) / 2;
  const crossings = [];
  for (const ring of polygon) {
    for (let i = 0; i + 1 < ring.length; ++i) {
      const [x1, y1] = ring[i];
      const [x2, y2] = ring[i + 1];
      if ((y1 <= scanY) !== (y2 <= scanY)) crossings.push(x1 + ((scanY - y1) * (x2 - x1)) / (y2 - y1));
    }
  }
  crossings.sort((a, b) => a - b);
  let best = null;
  for (let i = 0; i + 1 < crossings.length; i += 2) {
    const width = crossings[i + 1] - crossings[i];
    if (!best || width > best.width) best = { width, x: (crossings[i] + crossings[i + 1]) / 2 };
  }
  return [Round6(best.x), Round6(scanY)];
}

// Decoded coordinates of every arc of the topology, rounded.
function DecodeArcs(topology) {
  const [kx, ky] = topology.transform.scale;
  const [dx, dy] = topology.transform.translate;
  return topology.arcs.map((arc) => {
    let x = 0;
    let y = 0;
    return arc.map(([ax, ay]) => {
      x += ax;
      y += ay;
      return [Round6(x * kx + dx), Round6(y * ky + dy)];
    });
  });
}

// Arc indexes of a geometry in order of first use, each once.
function ArcsOf(geometry) {
  const polygons = geometry.type === 'Polygon' ? [geometry.arcs] : geometry.arcs;
  const seen = new Set();
  const order = [];
  for (const rings of polygons) {
    for (const ring of rings) {
      for (const reference of ring) {
        const index = reference < 0 ? ~reference : reference;
        if (!seen.has(index)) {
          seen.add(index);
          order.push(index);
        }
      }
    }
  }
  return order;
}

function Collection(shapeKind, fields, features) {
  return { type: 'FeatureCollection', shapeKind, fields, features };
}

function WriteJson(file, value) {
  fs.writeFileSync(file, JSON.stringify(value) + '\n');
}

function Main() {
  const options = ParseArguments(process.argv);
  const require = createRequire(path.join(path.resolve(options.modules), 'node_modules', 'index.js'));
  const topojson = require('topojson-client');
  const atlasPath = require.resolve('us-atlas/counties-10m.json');
  const atlasVersion = require('us-atlas/package.json').version;
  const topology = JSON.parse(fs.readFileSync(atlasPath, 'utf8'));
  const arcs = DecodeArcs(topology);

  const stateNames = new Map(topology.objects.states.geometries.map((g) => [g.id, g.properties.name]));
  const counties = topology.objects.counties.geometries;

  // Which counties use each arc, to tell county lines from state lines and outer edges.
  const arcUsers = new Map();
  for (const county of counties) {
    for (const index of ArcsOf(county)) {
      if (!arcUsers.has(index)) arcUsers.set(index, []);
      arcUsers.get(index).push(county.id);
    }
  }

  const source = `us-atlas ${atlasVersion} counties-10m.json (U.S. Census Bureau cartographic boundary files, 1:10,000,000)`;
  const treeLines = [];
  fs.mkdirSync(options.out, { recursive: true });

  for (const state of States) {
    const stateName = stateNames.get(state.fips);
    if (!stateName) throw new Error(`state ${state.fips} is not in the atlas`);
    const members = counties
      .filter((g) => g.id.startsWith(state.fips))
      .sort((a, b) => CompareText(a.properties.name, b.properties.name) || CompareText(a.id, b.id));

    for (const county of members) {
      const countyFips = county.id.slice(2);
      const name = county.properties.name;
      treeLines.push([state.fips, state.code, stateName, countyFips, name].join('\t'));

      const dir = path.join(options.out, state.code, countyFips);
      fs.mkdirSync(dir, { recursive: true });
      const polygons = PolygonsOf(topojson.feature(topology, county).geometry);

      const rings = polygons.flat();
      const area = polygons.reduce((sum, polygon) => sum + PolygonArea(polygon), 0);
      const vertices = rings.reduce((sum, ring) => sum + ring.length, 0);
      const countyLayer = Collection(
        'P',
        [
          { name: 'STATEFP', type: 'S', width: 2 },
          { name: 'COUNTYFP', type: 'S', width: 3 },
          { name: 'NAME', type: 'S', width: 100 },
          { name: 'AREA_SQKM', type: 'D', width: 14, decimals: 4 },
          { name: 'NVERTS', type: 'I', width: 9 },
        ],
        [
          {
            type: 'Feature',
            properties: {
              STATEFP: state.fips,
              COUNTYFP: countyFips,
              NAME: name,
              AREA_SQKM: Math.round(area * 1e4) / 1e4,
              NVERTS: vertices,
            },
            geometry: { type: 'MultiPolygon', coordinates: polygons },
          },
        ],
      );
      WriteJson(path.join(dir, 'CTYCU.geojson'), countyLayer);

      const edges = ArcsOf(county).map((index) => {
        const others = arcUsers.get(index).filter((id) => id !== county.id);
        const feature = others.length === 0
          ? 'Outer boundary'
          : others.some((id) => id.slice(0, 2) !== state.fips) ? 'State boundary' : 'County boundary';
        return {
          type: 'Feature',
          properties: { TLID: index + 1, FEATURE: feature },
          geometry: { type: 'LineString', coordinates: arcs[index] },
        };
      });
      WriteJson(
        path.join(dir, 'LKF.geojson'),
        Collection('L', [
          { name: 'TLID', type: 'I', width: 10 },
          { name: 'FEATURE', type: 'S', width: 30 },
        ], edges),
      );

      const largest = polygons.reduce((best, polygon) =>
        Math.abs(SignedArea2(polygon[0])) > Math.abs(SignedArea2(best[0])) ? polygon : best);
      const point = InteriorPoint(largest);
      WriteJson(
        path.join(dir, 'LPT.geojson'),
        Collection('X', [
          { name: 'STATEFP', type: 'S', width: 2 },
          { name: 'COUNTYFP', type: 'S', width: 3 },
          { name: 'NAME', type: 'S', width: 100 },
          { name: 'KIND', type: 'S', width: 20 },
        ], [
          {
            type: 'Feature',
            properties: { STATEFP: state.fips, COUNTYFP: countyFips, NAME: name, KIND: 'Interior point' },
            geometry: { type: 'Point', coordinates: point },
          },
        ]),
      );

      const layerRows = [
        ['CTYCU', 'Counties 2006', 'Polygon', 1],
        ['LKF', 'Non-Visible Features', 'Line', edges.length],
        ['LPT', 'Landmark - Points', 'Point', 1],
      ];
      WriteJson(
        path.join(dir, 'MET.geojson'),
        Collection('D', [
          { name: 'LAYER', type: 'S', width: 10 },
          { name: 'LONGNAME', type: 'S', width: 60 },
          { name: 'KIND', type: 'S', width: 10 },
          { name: 'FEATURES', type: 'I', width: 9 },
          { name: 'SOURCE', type: 'S', width: 120 },
        ], layerRows.map(([layer, longName, kind, count]) => ({
          type: 'Feature',
          properties: { LAYER: layer, LONGNAME: longName, KIND: kind, FEATURES: count, SOURCE: source },
          geometry: null,
        }))),
      );

      const meta = [
        `Sample data: ${name} County, ${stateName} (state FIPS ${state.fips}, county FIPS ${countyFips})`,
        '',
        'This is sample data generated when the program was set up. It is not',
        'TIGER/Line 2006 First Edition data.',
        '',
        `Source: ${source}.`,
        'The county outline is the Census Bureau\'s generalised cartographic',
        'boundary; coordinates are longitude and latitude in degrees.',
        '',
        'Layers:',
        '  CTYCU  Counties 2006: the county polygon, with its area on the sphere',
        `         (${EarthRadiusKm} km radius) and its vertex count.`,
        `  LKF    Non-Visible Features: the county boundary as ${edges.length} line(s), one per`,
        '         shared boundary piece, marked county, state or outer boundary.',
        '  LPT    Landmark - Points: one point inside the county.',
        '  MET    Feature Specific Metadata: the layers above and their feature counts.',
        '',
      ].join('\r\n');
      fs.writeFileSync(path.join(dir, 'META.txt'), meta);
    }
  }
  fs.writeFileSync(path.join(options.out, 'tree.tsv'), treeLines.join('\n') + '\n');
  console.log(`make-source: ${treeLines.length} counties written to ${options.out}`);
}

try {
  Main();
} catch (error) {
  console.error(`make-source: ${error.message}`);
  process.exit(1);
}
