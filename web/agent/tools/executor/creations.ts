// Creations: one note, a batch of notes as one atomic change that the
// snapshot restores when it does not read back as planned, and documents.
import { activeOf, createZezazeNoteActionVNext, getDocumentKind, getTextMarkdown, type CreativeDocument } from '../../../production';
import { verifyNoteBatchCreate } from '../../runtime/actionChecks';
import { createCreativeDocumentActionVNext, createSpecializedDocumentActionVNext, isDocumentContentComplete } from '../validators/documents';
import { createZezazeNotesActionVNext } from '../validators/notes';
import type { Data } from '../validators/shared';
import { checkAbort, fail, hasPort, inputOf, liveNode, namesNothing, receipt, receiptKindsAre, snapshotOf, withRestore, type Branch, type Step } from './steps';

const placementOf = (step: Step) => ({ taskThreadId: step.context.threadId });

export const createNote: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || step.proposal.requiresConfirmation !== false || !receiptKindsAre(step, 'zezaze-mutation') || !hasPort(port, 'createZezazeNote', 'readNode')) {
    fail('invalid-create-action');
  }
  const planned = createZezazeNoteActionVNext(inputOf(step), step.now());
  if (planned.status !== 'created') return fail(`zezaze-note-create-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  const id = port.createZezazeNote!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const data = read?.node.data ?? {};
  if (read?.node.type !== 'textNode' || data.displayName !== planned.title || getTextMarkdown(data) !== planned.content) fail('note-create-not-verified');
  return receipt(step, read!.version, { targetId: id, created: true, revisionId: read!.version });
};

export const createNotesBatch: Branch = async (step) => {
  const { port } = step;
  const ports = hasPort(port, 'createZezazeNotes', 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot');
  if (!namesNothing(step) || step.proposal.requiresConfirmation !== false || !receiptKindsAre(step, 'zezaze-mutation') || !ports) fail('invalid-batch-note-create-action');
  const planned = createZezazeNotesActionVNext(step.proposal.input, step.now());
  if (planned.status !== 'ready') return fail(`batch-note-create-rejected:${planned.reasonCode}`);
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    const ids = port.createZezazeNotes!(
      step.projectId,
      planned.items.map((i) => i.data),
      placementOf(step),
      step.actionId,
    );
    const after = { afterNodes: port.readZezazeNodes!(step.projectId), afterEdges: port.readEdges!(step.projectId) };
    const verified = verifyNoteBatchCreate({ beforeNodes: snapshot.nodes, beforeEdges: snapshot.edges, ...after, createdIds: ids, expected: planned.items });
    const reads = ids.map((id) => liveNode(step, id));
    if (!verified || reads.some((r) => r === undefined)) fail('batch-note-create-not-verified');
    const versions = reads.map((r) => r!.version);
    return receipt(step, versions.join(','), {
      targetId: ids[0],
      relatedTargetIds: ids.slice(1),
      created: true,
      createdCount: ids.length,
      createdNodeIds: ids,
      independentRevisionIds: versions,
      existingZezazePreserved: true,
    });
  });
};

const activeRevisionOf = (data: Data) => activeOf(data as unknown as CreativeDocument);

export const createDocument: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || !hasPort(port, 'createCreativeDocument', 'readNode')) fail('invalid-create-action');
  const planned = createCreativeDocumentActionVNext(inputOf(step), step.now());
  if (planned.status !== 'created') return fail(`creative-document-create-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  const id = port.createCreativeDocument!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const data = read?.node.data ?? {};
  const active = activeRevisionOf(data);
  const verified = read?.node.type === 'creativeScriptNode' && data.displayName === planned.title && active?.title === planned.title && active.sections[0]?.content === planned.content;
  if (!verified) fail('creative-document-create-not-verified');
  return receipt(step, read!.version, { targetId: id, created: true, revisionId: read!.version });
};

export const createSpecializedDocument: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || !hasPort(port, 'createCreativeDocument', 'readNode')) fail('invalid-specialized-create-action');
  const input = inputOf(step);
  // A hand-off package is built only from the current delivery audit.
  if (input.documentKind === 'handoff-package') fail('project-handoff-requires-current-delivery-audit');
  const planned = createSpecializedDocumentActionVNext(input, step.now());
  if (planned.status !== 'created') return fail(`specialized-creative-document-create-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  const id = port.createCreativeDocument!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const data = read?.node.data ?? {};
  const verified =
    read?.node.type === 'creativeScriptNode' &&
    data.displayName === planned.title &&
    activeRevisionOf(data)?.title === planned.title &&
    data.schemaVersion === 2 &&
    getDocumentKind(data) === planned.documentKind &&
    isDocumentContentComplete(data);
  if (!verified) fail('specialized-creative-document-create-not-verified');
  const active = activeRevisionOf(data)!;
  return receipt(step, read!.version, {
    targetId: id,
    created: true,
    revisionId: read!.version,
    documentKind: planned.documentKind,
    contentPopulated: true,
    populatedItemCount: planned.documentKind === 'shot-script' ? (active.shots ?? []).length : active.sections.length,
  });
};
