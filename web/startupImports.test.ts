// What the home screen loads before its first paint: the modules main.tsx reaches
// through static imports. The canvas view and its cards (with the editor library)
// load once a project opens or the start has settled; a static import from the
// start-up side would pull them into the first paint again.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';

import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const root = dirname(new URL(import.meta.url).pathname);

function resolveModule(from: string, spec: string): string | null {
  if (!spec.startsWith('.')) return spec;
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** Specifiers a module loads when it runs: type-only imports and exports do not count, dynamic imports do not either. */
function runtimeImports(file: string): string[] {
  const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.ES2022, false, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const out: string[] = [];
  for (const statement of source.statements) {
    if (ts.isImportDeclaration(statement)) {
      const clause = statement.importClause;
      if (clause?.isTypeOnly) continue;
      const named = clause?.namedBindings;
      const onlyTypes = clause && !clause.name && named && ts.isNamedImports(named) && named.elements.length > 0 && named.elements.every((e) => e.isTypeOnly);
      if (!onlyTypes) out.push((statement.moduleSpecifier as ts.StringLiteral).text);
    } else if (ts.isExportDeclaration(statement) && statement.moduleSpecifier && !statement.isTypeOnly) {
      const named = statement.exportClause;
      if (named && ts.isNamedExports(named) && named.elements.length > 0 && named.elements.every((e) => e.isTypeOnly)) continue;
      out.push((statement.moduleSpecifier as ts.StringLiteral).text);
    }
  }
  return out;
}

/** Every module reached from `entry`, with the module that first imported it. */
function startupGraph(entry: string): Map<string, string | null> {
  const reachedFrom = new Map<string, string | null>([[entry, null]]);
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.shift()!;
    if (!/\.tsx?$/.test(file)) continue;
    for (const spec of runtimeImports(file)) {
      const target = resolveModule(file, spec);
      if (target && !reachedFrom.has(target)) {
        reachedFrom.set(target, file);
        if (target.startsWith('/')) queue.push(target);
      }
    }
  }
  return reachedFrom;
}

const chainTo = (graph: Map<string, string | null>, target: string): string => {
  const chain: string[] = [];
  for (let at: string | null | undefined = target; at; at = graph.get(at)) chain.unshift(at.startsWith('/') ? relative(root, at) : at);
  return chain.join(' -> ');
};

describe('the start-up script', () => {
  it('reaches neither the canvas view, the node cards nor the editor library', () => {
    const graph = startupGraph(join(root, 'main.tsx'));
    const kept = [...graph.keys()].filter((m) => {
      const rel = m.startsWith('/') ? relative(root, m) : m;
      return rel.startsWith('@xyflow/') || rel === 'generation/views.ts' || rel === 'production/views.ts' || rel.startsWith('zezaze/view/') || rel === 'zezaze/ZezazeArea.tsx';
    });
    expect(kept.map((m) => chainTo(graph, m))).toEqual([]);
    // The walk itself works: the start-up side does reach the canvas store.
    expect(graph.has(join(root, 'zezaze/store/zezazeStore.ts'))).toBe(true);
  });
});
