#!/usr/bin/env node
// Reports on the web interface's shipped code (tests, e2e and benches left out):
// the cycles of its import graph, and its casts per folder: every `as` but
// `as const` (an import's `as` renames, it casts nothing), with the ones that
// step around the types (`as unknown as`, `as never`) counted apart. One check
// fails it: two top-level folders that import each other, either way round,
// counting their tests and type-only and lazy imports (the files at the web
// root, the e2e suite and the benches sit outside the folders). Drawn by folder,
// the tiers then read one way.
//
// Two graphs. The load-time graph holds the imports that survive compiling a
// file on its own, as the bundler does: an import whose names are used only as
// types is dropped, and so is `import type` / `export type`; a dynamic
// `import()` loads later. The whole graph adds those back (and `import('…')`
// types): a cycle there is a knot for the reader even when it never bites as
// modules load, and a lazy import that only dodges a load cycle hides one. Its
// cycles are told apart by whether their files share one folder.
//
//   cd web && npm run graph        (node ../tools/web_graph.mjs [web dir])
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '../web'));
const ts = createRequire(path.join(webDir, 'package.json'))('typescript');

const skippedDirs = new Set(['node_modules', 'dist', 'test-output', 'e2e', 'bench', 'public']);
const isTestFile = (name) => /\.test\.tsx?$/.test(name) || /\.bench\.tsx?$/.test(name);

function sourceFiles(dir, withTests = false, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (!skippedDirs.has(entry.name) && (withTests || entry.name !== 'test')) sourceFiles(full, withTests, out);
    } else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') && (withTests || !isTestFile(entry.name))) {
      out.push(full);
    }
  }
  return out;
}

function resolveImport(from, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = path.resolve(path.dirname(from), specifier.replace(/\?.*$/, ''));
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts'), path.join(base, 'index.tsx')]) {
    if (/\.tsx?$/.test(candidate) && fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return null;
}

function runtimeSpecifiers(file, text) {
  const js = ts.transpileModule(text, {
    fileName: file,
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, jsx: ts.JsxEmit.Preserve, isolatedModules: true },
  }).outputText;
  const output = ts.createSourceFile(`${file}.js`, js, ts.ScriptTarget.ES2022, false, ts.ScriptKind.JS);
  const specifiers = [];
  for (const statement of output.statements) {
    if ((ts.isImportDeclaration(statement) || ts.isExportDeclaration(statement)) && statement.moduleSpecifier) {
      if (ts.isStringLiteral(statement.moduleSpecifier)) specifiers.push(statement.moduleSpecifier.text);
    }
  }
  return specifiers;
}

/** Every module a file names: static imports and re-exports of values or types, `import()` calls and `import('…')` types. */
function allSpecifiers(file, text) {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.ES2022, false, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const specifiers = [];
  const visit = (node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      specifiers.push(node.moduleSpecifier.text);
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword && node.arguments[0] && ts.isStringLiteral(node.arguments[0])) {
      specifiers.push(node.arguments[0].text);
    } else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument) && ts.isStringLiteral(node.argument.literal)) {
      specifiers.push(node.argument.literal.text);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return specifiers;
}

function countCasts(file, text) {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.ES2022, false, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const counts = { all: 0, unknownAs: 0, never: 0 };
  const visit = (node) => {
    if (ts.isAsExpression(node) || ts.isTypeAssertionExpression(node)) {
      const isConst = ts.isTypeReferenceNode(node.type) && node.type.typeName.getText(source) === 'const';
      if (!isConst) counts.all += 1;
      if (node.type.kind === ts.SyntaxKind.NeverKeyword) counts.never += 1;
      if (ts.isAsExpression(node.expression) && node.expression.type.kind === ts.SyntaxKind.UnknownKeyword) counts.unknownAs += 1;
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return counts;
}

// Tarjan's strongly connected components; each with more than one file (or a
// file importing itself) holds at least one cycle.
function cyclicComponents(graph) {
  let index = 0;
  const stack = [];
  const state = new Map();
  const components = [];
  const connect = (node) => {
    const entry = { index, low: index, onStack: true };
    index += 1;
    state.set(node, entry);
    stack.push(node);
    for (const next of graph.get(node)) {
      const seen = state.get(next);
      if (!seen) {
        connect(next);
        entry.low = Math.min(entry.low, state.get(next).low);
      } else if (seen.onStack) {
        entry.low = Math.min(entry.low, seen.index);
      }
    }
    if (entry.low === entry.index) {
      const component = [];
      let member;
      do {
        member = stack.pop();
        state.get(member).onStack = false;
        component.push(member);
      } while (member !== node);
      if (component.length > 1 || graph.get(node).has(node)) components.push(component.sort());
    }
  };
  for (const node of graph.keys()) if (!state.has(node)) connect(node);
  return components.sort((a, b) => b.length - a.length);
}

// One shortest cycle through `start` inside its component, for the reader to begin with.
function shortestCycle(graph, start, members) {
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const node = queue.shift();
    for (const next of graph.get(node)) {
      if (next === start) {
        const trail = [start];
        for (let at = node; at !== start; at = previous.get(at)) trail.splice(1, 0, at);
        return [...trail, start];
      }
      if (members.has(next) && !previous.has(next)) {
        previous.set(next, node);
        queue.push(next);
      }
    }
  }
  return [start, start];
}

const files = sourceFiles(webDir).sort();
const relative = (file) => path.relative(webDir, file);
const loadGraph = new Map();
const wholeGraph = new Map();
const castsByFolder = new Map();
const edgesOf = (file, specifiers) => new Set(specifiers.map((s) => resolveImport(file, s)).filter(Boolean));
// Every import of a file, before the graphs keep only those between shipped files: the folder check counts tests too.
const importsOf = new Map();
for (const file of files) {
  const text = fs.readFileSync(file, 'utf8');
  loadGraph.set(file, edgesOf(file, runtimeSpecifiers(file, text)));
  const imports = edgesOf(file, allSpecifiers(file, text));
  importsOf.set(file, imports);
  wholeGraph.set(file, new Set(imports));
  const casts = countCasts(file, text);
  const folder = path.dirname(relative(file));
  const sum = castsByFolder.get(folder) ?? { all: 0, unknownAs: 0, never: 0 };
  for (const key of Object.keys(sum)) sum[key] += casts[key];
  castsByFolder.set(folder, sum);
}
for (const graph of [loadGraph, wholeGraph]) for (const targets of graph.values()) for (const target of targets) if (!graph.has(target)) targets.delete(target);

const folderOf = (file) => path.dirname(relative(file));
function printComponents(graph, components) {
  for (const [n, component] of components.entries()) {
    const members = new Set(component);
    const folders = [...new Set(component.map(folderOf))];
    console.log(`\n${n + 1}. ${component.length} files in ${folders.join(', ')}, e.g. ${shortestCycle(graph, component[0], members).map(relative).join(' -> ')}`);
    for (const file of component) console.log(`   ${relative(file)}`);
  }
}

const loadCycles = cyclicComponents(loadGraph);
console.log(`Load-time import cycles among ${files.length} files: ${loadCycles.length} cyclic group(s)`);
printComponents(loadGraph, loadCycles);

const wholeCycles = cyclicComponents(wholeGraph);
const acrossFolders = wholeCycles.filter((component) => new Set(component.map(folderOf)).size > 1);
const withinFolders = wholeCycles.filter((component) => !acrossFolders.includes(component));
console.log(`\nCycles counting type-only and lazy imports: ${acrossFolders.length} across folders, ${withinFolders.length} within one folder`);
printComponents(wholeGraph, acrossFolders);
if (withinFolders.length > 0) console.log(`\nWithin one folder: ${withinFolders.map((c) => `${folderOf(c[0])} (${c.length} files)`).join(', ')}`);

// Which top-level folder imports which, with one import that shows it.
const topFolderOf = (file) => {
  const parts = relative(file).split(path.sep);
  return parts.length > 1 ? parts[0] : null;
};
const folderImports = new Map();
for (const file of sourceFiles(webDir, true)) {
  const from = topFolderOf(file);
  if (!from) continue;
  for (const target of importsOf.get(file) ?? edgesOf(file, allSpecifiers(file, fs.readFileSync(file, 'utf8')))) {
    const to = topFolderOf(target);
    const key = `${from} -> ${to}`;
    if (to && to !== from && !folderImports.has(key)) folderImports.set(key, `${relative(file)} -> ${relative(target)}`);
  }
}
const twoWay = [...folderImports.keys()]
  .map((key) => key.split(' -> '))
  .filter(([a, b]) => a < b && folderImports.has(`${b} -> ${a}`))
  .sort(([a1, b1], [a2, b2]) => a1.localeCompare(a2) || b1.localeCompare(b2));
console.log(`\nTop-level folders importing each other both ways, tests and type-only and lazy imports counted: ${twoWay.length}`);
for (const [a, b] of twoWay) console.log(`   ${a} <-> ${b}: ${folderImports.get(`${a} -> ${b}`)}, and ${folderImports.get(`${b} -> ${a}`)}`);
if (twoWay.length > 0) process.exitCode = 1;

const rows = [...castsByFolder.entries()].filter(([, c]) => c.all > 0).sort(([a], [b]) => a.localeCompare(b));
const total = rows.reduce((sum, [, c]) => ({ all: sum.all + c.all, unknownAs: sum.unknownAs + c.unknownAs, never: sum.never + c.never }), { all: 0, unknownAs: 0, never: 0 });
console.log(`\nCasts in shipped code: ${total.all} \`as\` (${total.unknownAs} of them \`as unknown as\`, ${total.never} \`as never\`)`);
const width = Math.max(6, ...rows.map(([folder]) => folder.length));
console.log(`${'folder'.padEnd(width)}    as  as unknown as  as never`);
for (const [folder, c] of rows) console.log(`${folder.padEnd(width)}  ${String(c.all).padStart(4)}  ${String(c.unknownAs).padStart(13)}  ${String(c.never).padStart(8)}`);
