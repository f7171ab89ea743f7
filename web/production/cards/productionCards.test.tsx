// The document and workbench cards: an edit of an approved revision forks a
// draft, an older revision is read-only, and a field edit of a workbench shows
// its lock and refreshes the bridge in one step.
import { ReactFlowProvider } from '@xyflow/react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { resetZezazeStore, useZezazeStore, type NodeCard, type NodeCardProps, type ZezazeNode } from '../../zezaze';
import { activeOf, approveCreativeDocument, approveProductionTable, createCreativeDocument, createProductionRow, createProductionTable, updateProductionDraft, type CreativeDocument, type ProductionTable } from '../../documents';
import { prepareStoryboardWorkbenchCreation } from '../shotBridges';
import { CreativeDocumentNode as Document } from './CreativeDocumentNode';
import { StoryboardWorkbenchNode as Workbench } from './StoryboardWorkbenchNode';
type CardType = 'creativeScriptNode' | 'storyboardWorkbenchNode';
const props = <T extends CardType>(id: string, type: T) => ({ id, type, selected: false, width: 400, height: 300, dragging: false, zIndex: 0, isConnectable: true, positionAbsoluteX: 0, positionAbsoluteY: 0, draggable: true, selectable: true, deletable: true });
const dataOf = (id: string) => useZezazeStore.getState().nodes.find((n) => n.id === id)!.data;
// The store's node as the editor hands it to the card of its type.
const cardProps = <T extends CardType>(id: string, type: T) => ({ ...props(id, type), data: dataOf(id) }) as unknown as NodeCardProps<T>;

function show<T extends CardType>(Card: NodeCard<T>, id: string, type: T) {
  const view = render(
    <ReactFlowProvider>
      <Card {...cardProps(id, type)} />
    </ReactFlowProvider>,
  );
  return () =>
    view.rerender(
      <ReactFlowProvider>
        <Card {...cardProps(id, type)} />
      </ReactFlowProvider>,
    );
}

beforeEach(() => {
  resetZezazeStore();
});

describe('creative document card', () => {
  it('forks a draft when an approved shot is edited and keeps older revisions read-only', () => {
    const doc = approveCreativeDocument(createCreativeDocument('shot-script'), 1);
    useZezazeStore.getState().setZezazeData([{ id: 'doc', type: 'creativeScriptNode', position: { x: 0, y: 0 }, data: doc as never }], []);
    const refresh = show(Document, 'doc', 'creativeScriptNode');
    expect(screen.getByTestId('document-version').textContent).toBe('Formal version');
    fireEvent.doubleClick(screen.getByTestId('zezaze-node'));
    expect(screen.getByTestId('approve-document')).toHaveProperty('disabled', true);
    fireEvent.change(screen.getAllByTestId('shot-scene')[0]!, { target: { value: 'Roof' } });
    refresh();
    const next = dataOf('doc') as unknown as CreativeDocument;
    expect(next.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    expect(next.revisions[0]!.shots![0]!.scene).toBe('');
    expect(screen.getByTestId('document-version').textContent).toBe('Editing draft');
    expect(screen.getByTestId('approve-document')).toHaveProperty('disabled', false);
    fireEvent.click(screen.getAllByTestId('document-revision')[1]!);
    expect(screen.getAllByTestId('shot-scene')[0]).toHaveProperty('disabled', true);
    expect(screen.getByTestId('approve-document')).toHaveProperty('disabled', true);
  });
});

describe('storyboard workbench card', () => {
  it('edits a field of an approved plan into a new draft, shows the lock and moves the bridge text along', () => {
    const rows = [1, 2].map((n) => ({ ...createProductionRow(n), id: `r${n}`, visualDescription: `v${n}` }));
    const table = approveProductionTable(updateProductionDraft(createProductionTable(1), { rows }, 1), 2);
    const wb: ZezazeNode = { id: 'wb', type: 'storyboardWorkbenchNode', position: { x: 0, y: 0 }, data: { ...(table as unknown as Record<string, unknown>), creativeProjectKind: 'storyboard' } };
    let n = 0;
    const made = prepareStoryboardWorkbenchCreation([], [], wb, { createBridgeId: () => `b${++n}` });
    if (made.status !== 'prepared') throw new Error(made.reason);
    useZezazeStore.getState().setZezazeData(made.nodes, made.edges);
    const refresh = show(Workbench, 'wb', 'storyboardWorkbenchNode');
    expect(screen.getByTestId('workbench-version').textContent).toBe('Formal plan');
    fireEvent.doubleClick(screen.getByTestId('zezaze-node'));
    fireEvent.blur(screen.getByTestId('field-visualDescription'), { target: { value: 'rain' } });
    refresh();
    const next = dataOf('wb') as unknown as ProductionTable;
    expect(next.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    expect(activeOf(next)!.rows.find((r) => r.visualDescription === 'rain')!.fieldMetadata.visualDescription!.isUserProtected).toBe(true);
    expect(screen.getAllByTestId('shot-lock')).toHaveLength(1);
    expect(screen.getByTestId('workbench-version').textContent).toBe('Plan draft');
    expect(useZezazeStore.getState().nodes.filter((x) => x.type === 'shotBridgeNode').map((b) => b.data.visualDescription).sort()).toEqual(['rain', 'v2']);
    useZezazeStore.getState().undo();
    expect((dataOf('wb') as unknown as ProductionTable).revisions).toHaveLength(1);
  });

  it('takes a colour from its own menu, and a right-click inside its dialog opens no menu', () => {
    const table = updateProductionDraft(createProductionTable(1), { rows: [{ ...createProductionRow(1), id: 'r1' }] }, 1);
    useZezazeStore.getState().setZezazeData([{ id: 'wb', type: 'storyboardWorkbenchNode', position: { x: 0, y: 0 }, data: table as never }], []);
    const refresh = show(Workbench, 'wb', 'storyboardWorkbenchNode');
    fireEvent.contextMenu(screen.getByTestId('zezaze-node'), { clientX: 40, clientY: 50 });
    fireEvent.click(screen.getByTestId('color-label-menu-color-green'));
    expect(dataOf('wb').colorLabel).toBe('green');
    expect(screen.queryByTestId('color-label-menu')).toBeNull();
    refresh();
    fireEvent.doubleClick(screen.getByTestId('zezaze-node'));
    fireEvent.contextMenu(screen.getByTestId('workbench-dialog'));
    expect(screen.queryByTestId('color-label-menu')).toBeNull();
  });
});

describe('storyboard workbench dialog keys', () => {
  // The dialog ignored Escape; with a confirmation open over it, Escape must close only the confirmation, and in a
  // field it must first leave the field, so the edit is written.
  it('closes with Escape, after a confirmation opened over it and the field being edited', () => {
    const rows = [1, 2].map((n) => ({ ...createProductionRow(n), id: `r${n}` }));
    useZezazeStore.getState().setZezazeData([{ id: 'wb', type: 'storyboardWorkbenchNode', position: { x: 0, y: 0 }, data: updateProductionDraft(createProductionTable(1), { rows }, 1) as never }], []);
    show(Workbench, 'wb', 'storyboardWorkbenchNode');
    fireEvent.doubleClick(screen.getByTestId('zezaze-node'));
    fireEvent.click(screen.getAllByTestId('delete-shot')[0]!);
    expect(screen.getByTestId('confirm-dialog-confirm')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('workbench-dialog')).toBeTruthy();
    const field = screen.getByTestId('field-visualDescription') as HTMLTextAreaElement;
    field.focus();
    field.value = 'rain at dusk';
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.getByTestId('workbench-dialog')).toBeTruthy();
    expect(JSON.stringify(dataOf('wb'))).toContain('rain at dusk');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('workbench-dialog')).toBeNull();
  });
});

describe('storyboard workbench card, production', () => {
  function storyboardCanvas() {
    const rows = [1, 2].map((n) => ({ ...createProductionRow(n), id: `r${n}`, visualDescription: `v${n}` }));
    const table = updateProductionDraft(createProductionTable(1), { rows }, 1);
    const wb: ZezazeNode = { id: 'wb', type: 'storyboardWorkbenchNode', position: { x: 0, y: 0 }, data: { ...(table as unknown as Record<string, unknown>), creativeProjectKind: 'storyboard' } };
    let n = 0;
    const made = prepareStoryboardWorkbenchCreation([], [], wb, { createBridgeId: () => `b${++n}` });
    if (made.status !== 'prepared') throw new Error(made.reason);
    return made;
  }

  it('says so when an edit is refused because the bridges no longer match, and keeps the data', () => {
    const made = storyboardCanvas();
    // A second companion bridge for row 1 makes the structure unhealthy.
    const twin = { ...made.nodes.find((x) => x.id === 'b1')!, id: 'b9' };
    useZezazeStore.getState().setZezazeData([...made.nodes, twin], made.edges);
    const before = dataOf('wb');
    const refresh = show(Workbench, 'wb', 'storyboardWorkbenchNode');
    fireEvent.doubleClick(screen.getByTestId('zezaze-node'));
    fireEvent.blur(screen.getByTestId('field-visualDescription'), { target: { value: 'rain' } });
    refresh();
    expect(screen.getByTestId('workbench-error').textContent).toBe(
      "The change was not applied: this workbench's shot bridges no longer match its shots. Check the bridges on the canvas and try again.",
    );
    expect(dataOf('wb')).toBe(before);
  });

  it('opens on production progress for the window event and sets a status without a new revision', () => {
    const made = storyboardCanvas();
    useZezazeStore.getState().setZezazeData(made.nodes, made.edges);
    const refresh = show(Workbench, 'wb', 'storyboardWorkbenchNode');
    act(() => {
      window.dispatchEvent(new CustomEvent('zezaze:open-production-workbench', { detail: { nodeId: 'other' } }));
    });
    expect(screen.queryByTestId('workbench-dialog')).toBeNull();
    act(() => {
      window.dispatchEvent(new CustomEvent('zezaze:open-production-workbench', { detail: { nodeId: 'wb' } }));
    });
    expect(screen.getByTestId('production-progress')).toBeTruthy();
    expect(useZezazeStore.getState().selectedNodeId).toBe('wb');
    fireEvent.click(screen.getByTestId('row-status'));
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['Draft', 'Ready', 'Generating', 'In review', 'Needs rework']);
    fireEvent.click(options[4]!);
    refresh();
    const table = dataOf('wb') as unknown as ProductionTable;
    expect(table.revisions).toHaveLength(1);
    expect(table.productionByRowId.r1!.status).toBe('needs-rework');
  });
});
