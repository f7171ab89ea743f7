// The project's reviewed skill library: public Markdown imported at a pinned
// commit as an isolated draft, then approved by the user as a read-only
// reference with a scope of use. Nothing from a source is run, installed or
// given tool access. Every load and save checks the whole library.
import { agentRecordCommands, fetchGithubSkillSource } from '../../shell/host';
import { canonical_json } from '../runtime/loop/identity';
import { builtInSkillById, createGithubSkillDraftPackage, type SkillConsultationPolicy, type SkillDescriptor, type SkillManifest } from '../runtime/knowledge/skills';
import { fnv1aFingerprint } from '../runtime/facts/canvasFacts';

export type StoredSkillManifest = Omit<SkillManifest, 'source'> & { source: 'github-draft' | 'github-reviewed' };

interface SkillPackageFields {
  manifest: StoredSkillManifest;
  instructions: string;
  contentHash: string;
  descriptor: SkillDescriptor;
  consultationPolicy: SkillConsultationPolicy;
  sourceUrl: string;
  sourceRevision: string;
  importedAt: number;
}

export interface SkillDraft extends SkillPackageFields {
  reviewStatus: 'draft' | 'disabled';
}

export interface SkillReviewReceipt {
  decisionId: string;
  reviewedAt: number;
  reviewedContentHash: string;
  contentReview: 'approved-by-user';
  scriptReview: 'not-executed';
  dependencyReview: 'not-installed';
  toolPermissionReview: 'none-approved';
}

export interface ReviewedSkillReference extends SkillPackageFields {
  reviewStatus: 'published' | 'disabled';
  reviewReceipt: SkillReviewReceipt;
}

export interface ReviewedSkillLibrary {
  schemaVersion: 1;
  projectId: string;
  drafts: SkillDraft[];
  reviewedSkills: ReviewedSkillReference[];
  updatedAt: number;
}

export interface SkillReview {
  sourceUrl: string;
  sourceRevision: string;
  reviewedContentHash: string;
  decisionId: string;
  reviewedAt: number;
  applicability: string[];
  inputContract: string[];
  outputContract: string[];
  requiredContext: string[];
  qualityChecks: string[];
  risk: string;
}

export interface LoadedSkillLibrary {
  library: ReviewedSkillLibrary;
  /** Null when nothing is stored yet. */
  revision: number | null;
}

const fail = (message: string): never => {
  throw new Error(message);
};

const isText = (value: unknown): value is string => typeof value === 'string';
const blank = (value: unknown) => !isText(value) || value.trim() === '';

// ---------------------------------------------------------------------------
// Front matter and manifest

const defaultSkillName = 'github-reference-skill';

/** name and description of the first "---" block, when it has them. */
export function readFrontMatter(markdown: string): { name?: string; description?: string } {
  const lines = markdown.split(/\r?\n/);
  const start = lines.findIndex((line) => line.trim() !== '');
  if (start < 0 || !/^---\s*$/.test(lines[start]!)) return {};
  const end = lines.findIndex((line, i) => i > start && line.startsWith('---'));
  if (end < 0) return {};
  const out: { name?: string; description?: string } = {};
  for (const line of lines.slice(start + 1, end)) {
    const match = /^(name|description):\s*(?:"([^"\r\n]*)"|'([^'\r\n]*)'|([^"'\r\n]*))\s*$/.exec(line);
    if (!match) continue;
    const value = (match[2] ?? match[3] ?? match[4] ?? '').trim();
    if (out[match[1] as 'name' | 'description'] === undefined) out[match[1] as 'name' | 'description'] = value;
  }
  return out;
}

export function skillIdFromName(name: string): string {
  const id = name
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return id || defaultSkillName;
}

function draftManifest(markdown: string, revision: string, license: string): SkillManifest {
  const front = readFrontMatter(markdown);
  const name = front.name || defaultSkillName;
  return {
    id: skillIdFromName(name),
    version: `github-${revision.slice(0, 12)}`,
    title: name,
    description: front.description || 'Imported GitHub reference skill',
    layer: 'craft',
    applicability: [],
    inputContract: [],
    outputContract: [],
    allowedToolIds: [],
    requiredContext: [],
    qualityChecks: [],
    risk: 'low',
    license,
  };
}

// ---------------------------------------------------------------------------
// Checks

const fixedReview = {
  contentReview: 'approved-by-user',
  scriptReview: 'not-executed',
  dependencyReview: 'not-installed',
  toolPermissionReview: 'none-approved',
} as const;

/** Canonical JSON (keys sorted at every depth), so the fingerprint survives the host re-sorting keys. */
export function referenceContentHash(reference: Pick<ReviewedSkillReference, 'manifest' | 'instructions' | 'reviewReceipt'>): string {
  return fnv1aFingerprint(canonical_json({ manifest: reference.manifest, instructions: reference.instructions, reviewReceipt: reference.reviewReceipt }));
}

export function checkDraft(draft: SkillDraft): void {
  if (draft.manifest?.source !== 'github-draft') fail('Only GitHub draft packages can enter the isolated review area');
  if ((draft.reviewStatus as string) === 'published') fail('GitHub skill drafts cannot be published into runtime selection');
  if ((draft.manifest.allowedToolIds ?? []).length > 0) fail('GitHub skill drafts cannot declare runtime tool access');
  if (blank(draft.sourceUrl) || blank(draft.sourceRevision)) fail('GitHub skill drafts require immutable source provenance');
}

export function checkReference(reference: ReviewedSkillReference): void {
  const receipt = reference.reviewReceipt;
  const safe =
    reference.manifest?.source === 'github-reviewed' &&
    (reference.reviewStatus === 'published' || reference.reviewStatus === 'disabled') &&
    (reference.manifest.allowedToolIds ?? []).length === 0 &&
    !('executableContract' in reference) &&
    !blank(reference.sourceUrl) &&
    !blank(reference.sourceRevision) &&
    receipt !== null &&
    typeof receipt === 'object' &&
    !blank(receipt.decisionId) &&
    Number.isFinite(receipt.reviewedAt) &&
    receipt.reviewedAt > 0 &&
    !blank(receipt.reviewedContentHash) &&
    Object.entries(fixedReview).every(([key, value]) => receipt[key as keyof typeof fixedReview] === value) &&
    reference.contentHash === referenceContentHash(reference);
  if (!safe) fail('Reviewed GitHub Skill reference is not safe for read-only selection');
}

export function checkLibrary(library: ReviewedSkillLibrary): void {
  if (
    library === null ||
    typeof library !== 'object' ||
    library.schemaVersion !== 1 ||
    blank(library.projectId) ||
    !Number.isSafeInteger(library.updatedAt) ||
    library.updatedAt < 0 ||
    !Array.isArray(library.drafts) ||
    !Array.isArray(library.reviewedSkills)
  ) {
    fail('The reviewed Skill library is invalid.');
  }
  library.drafts.forEach(checkDraft);
  library.reviewedSkills.forEach(checkReference);
}

function loaded(view: { revision: number; libraryJson: string }): LoadedSkillLibrary {
  if (!Number.isSafeInteger(view.revision) || view.revision < 0) fail('The reviewed Skill library revision is invalid.');
  let library: ReviewedSkillLibrary;
  try {
    library = JSON.parse(view.libraryJson) as ReviewedSkillLibrary;
  } catch {
    return fail('The reviewed Skill library is invalid.');
  }
  checkLibrary(library);
  return { library, revision: view.revision };
}

// ---------------------------------------------------------------------------
// Persistence and the service

export interface SkillLibraryPorts {
  load: typeof agentRecordCommands.loadAgentReviewedSkillLibrary;
  save: typeof agentRecordCommands.saveAgentReviewedSkillLibrary;
  fetchSource: typeof fetchGithubSkillSource;
  now: () => number;
}

const defaultPorts = (): SkillLibraryPorts => ({
  load: agentRecordCommands.loadAgentReviewedSkillLibrary,
  save: agentRecordCommands.saveAgentReviewedSkillLibrary,
  fetchSource: fetchGithubSkillSource,
  now: Date.now,
});

const draftIdentity = (d: Pick<SkillDraft, 'sourceUrl' | 'sourceRevision' | 'contentHash'>) => `${d.sourceUrl}@${d.sourceRevision}@${d.contentHash}`;
const referenceIdentity = (r: Pick<ReviewedSkillReference, 'manifest' | 'contentHash'>) => `${r.manifest.id}@${r.manifest.version}@${r.contentHash}`;

const cleanList = (list: readonly string[]) => list.map((item) => item.trim()).filter((item) => item !== '');

export function createReviewedSkillLibraryService(ports: Partial<SkillLibraryPorts> = {}) {
  const io = { ...defaultPorts(), ...ports };

  const load = async (projectId: string): Promise<LoadedSkillLibrary> => {
    if (blank(projectId)) fail('A reviewed Skill library needs a project id.');
    const view = await io.load(projectId);
    if (!view) return { library: { schemaVersion: 1, projectId, drafts: [], reviewedSkills: [], updatedAt: io.now() }, revision: null };
    return loaded(view);
  };

  const save = async (current: LoadedSkillLibrary, library: ReviewedSkillLibrary): Promise<LoadedSkillLibrary> => {
    const next = { ...library, updatedAt: io.now() };
    checkLibrary(next);
    const view = await io.save({ projectId: next.projectId, libraryJson: JSON.stringify(next), updatedAt: next.updatedAt, expectedRevision: current.revision });
    return loaded(view);
  };

  const matching = (reference: ReviewedSkillReference) => (r: ReviewedSkillReference) => referenceIdentity(r) === referenceIdentity(reference);

  return {
    list: load,

    importDraft: async (projectId: string, sourceUrl: string, sourceRevision: string, license: string): Promise<LoadedSkillLibrary> => {
      const current = await load(projectId);
      const source = await io.fetchSource(sourceUrl, sourceRevision);
      const built = createGithubSkillDraftPackage(
        { sourceUrl, sourceRevision, license, manifest: draftManifest(source.content, sourceRevision, license), instructions: source.content },
        { now: io.now },
      );
      if (built.status === 'rejected') return fail(built.message);
      const draft = { ...built.skill, reviewStatus: 'draft' } as SkillDraft;
      current.library.drafts.forEach(checkDraft);
      const drafts = current.library.drafts
        .filter((d) => draftIdentity(d) !== draftIdentity(draft))
        .map((d): SkillDraft => (d.sourceUrl === draft.sourceUrl && d.reviewStatus === 'draft' ? { ...d, reviewStatus: 'disabled' } : d));
      return save(current, { ...current.library, drafts: [...drafts, draft] });
    },

    approveReference: async (projectId: string, review: SkillReview): Promise<LoadedSkillLibrary> => {
      const current = await load(projectId);
      const draft = current.library.drafts.find((d) => d.sourceUrl === review.sourceUrl && d.sourceRevision === review.sourceRevision);
      if (!draft) return fail('GitHub skill draft revision was not found for review');
      checkDraft(draft);
      if (draft.reviewStatus !== 'draft') fail('Only the active draft revision can be reviewed');
      if (draft.contentHash !== review.reviewedContentHash) fail('GitHub skill review does not match the current draft content');
      if (builtInSkillById(draft.manifest.id)) fail('Reviewed GitHub Skill references cannot replace a built-in Skill');
      if (blank(review.decisionId) || !Number.isFinite(review.reviewedAt) || review.reviewedAt <= 0) {
        fail('GitHub skill review requires a durable decision and timestamp');
      }
      const lists = {
        applicability: cleanList(review.applicability),
        inputContract: cleanList(review.inputContract),
        outputContract: cleanList(review.outputContract),
        requiredContext: cleanList(review.requiredContext),
        qualityChecks: cleanList(review.qualityChecks),
      };
      if (Object.values(lists).some((list) => list.length === 0)) fail('Reviewed GitHub Skill references require complete professional metadata');

      const { executableContract: _dropped, ...fields } = draft as SkillDraft & { executableContract?: unknown };
      const reviewReceipt: SkillReviewReceipt = {
        decisionId: review.decisionId.trim(),
        reviewedAt: review.reviewedAt,
        reviewedContentHash: draft.contentHash,
        ...fixedReview,
      };
      const withoutHash: ReviewedSkillReference = {
        ...fields,
        manifest: { ...draft.manifest, version: `reviewed-${draft.sourceRevision.slice(0, 12)}`, source: 'github-reviewed', ...lists, allowedToolIds: [], risk: review.risk },
        reviewReceipt,
        reviewStatus: 'published',
        contentHash: '',
      };
      const reference: ReviewedSkillReference = { ...withoutHash, contentHash: referenceContentHash(withoutHash) };

      const sameRevision = (d: SkillDraft) => d.sourceUrl === review.sourceUrl && d.sourceRevision === review.sourceRevision;
      if (!current.library.drafts.some(sameRevision)) fail('GitHub skill draft revision was not found');
      const drafts = current.library.drafts.map((d): SkillDraft => (sameRevision(d) ? { ...d, reviewStatus: 'disabled' } : d));

      checkReference(reference);
      if (reference.reviewStatus !== 'published') fail('Reviewed GitHub Skill reference is not published');
      const others = current.library.reviewedSkills.filter((r) => !matching(reference)(r));
      if (others.some((r) => r.manifest.source !== 'github-reviewed')) fail('Reviewed Skill library contains a non-reviewed package');
      const reviewedSkills = others.map((r): ReviewedSkillReference =>
        r.manifest.id === reference.manifest.id && r.reviewStatus === 'published' ? { ...r, reviewStatus: 'disabled' } : r,
      );
      return save(current, { ...current.library, drafts, reviewedSkills: [...reviewedSkills, reference] });
    },

    disableReference: async (projectId: string, reference: ReviewedSkillReference): Promise<LoadedSkillLibrary> => {
      const current = await load(projectId);
      if (!current.library.reviewedSkills.some(matching(reference))) fail('Reviewed GitHub Skill reference was not found');
      const reviewedSkills = current.library.reviewedSkills.map((r): ReviewedSkillReference => (matching(reference)(r) ? { ...r, reviewStatus: 'disabled' } : r));
      return save(current, { ...current.library, reviewedSkills });
    },

    rollbackReference: async (projectId: string, reference: ReviewedSkillReference): Promise<LoadedSkillLibrary> => {
      const current = await load(projectId);
      const target = current.library.reviewedSkills.find(matching(reference));
      if (!target || target.manifest.source !== 'github-reviewed' || !target.reviewReceipt) fail('Reviewed GitHub Skill rollback version was not found');
      const reviewedSkills = current.library.reviewedSkills.map((r): ReviewedSkillReference => {
        if (r.manifest.id !== reference.manifest.id) return r;
        return { ...r, reviewStatus: matching(reference)(r) ? 'published' : 'disabled' };
      });
      return save(current, { ...current.library, reviewedSkills });
    },
  };
}

export type ReviewedSkillLibraryService = ReturnType<typeof createReviewedSkillLibraryService>;
