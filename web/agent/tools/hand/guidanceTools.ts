// Professional guidance for one turn: the catalogue of knowledge and skill
// packages, a reader of at most two of each kind, a bounded read-only
// consultation of a skill whose package was read, and the recorder of the
// brain's own conclusion from it. All are advisory and change nothing.
import { is_valid_consultation_record } from '../../runtime/coordination/coordinationDecision';
import {
  create_guidance_package_selection,
  guidance_catalog_entry,
  guidance_package,
  guidanceSelectionLimits,
  list_guidance_entries,
  list_knowledge_sources,
  read_guidance_reference_list,
  type GuidanceEntry,
  type GuidancePackageSelection,
} from '../../runtime/knowledge/knowledgeRegistry';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { builtInSkills, type ProfessionalSkillPackage } from '../../runtime/knowledge/skills';
import { isObject, nonBlank, type Data } from '../validators/shared';
import { fail, objectSchema, text } from './toolArguments';

interface Pin {
  skillId: string;
  version: string;
  contentHash: string;
}
interface Consultation {
  schemaVersion: 1;
  question: string;
  skillPin: Pin;
  sourceReferences: { reference: string; version: string }[];
  objectVersionReferences: { objectId: string; version: string }[];
  method: Data;
  executionAuthority: 'none';
}

/** The consultations of one turn and the results the brain recorded from them. */
export class ProfessionalConsultationSession {
  private readonly consultations = new Map<string, Consultation>();
  private readonly results = new Map<string, Data>();

  register(consultation: Consultation): string {
    const id = `professional-consultation:${this.consultations.size + 1}`;
    this.consultations.set(id, consultation);
    return id;
  }

  consultation(id: string): Consultation | undefined {
    return this.consultations.get(id);
  }

  isRecorded(id: string): boolean {
    return this.results.has(id);
  }

  record(id: string, result: Data): void {
    this.results.set(id, result);
  }

  /** Every recorded result, "current" while all the object versions it relied on still are. */
  snapshot(currentVersionOf: (objectId: string) => string | undefined) {
    return [...this.results].map(([consultationId, result]) => {
      const stale = (result.objectVersionReferences as { objectId: string; version: string }[]).filter((r) => currentVersionOf(r.objectId) !== r.version);
      return { consultationId, result: structuredClone(result), freshness: stale.length === 0 ? 'current' : 'reference-only', staleObjectVersionReferences: stale.map((s) => ({ ...s })) };
    });
  }
}

export interface GuidanceToolParts {
  skills?: readonly ProfessionalSkillPackage[];
  session?: ProfessionalConsultationSession;
  /** The turn's package selection, shared with its coordination context. */
  selection?: GuidancePackageSelection;
}

const kGuidance = 'main-brain-professional-guidance';
const kConsult = 'main-brain-professional-consultation';
const kResult = `${kConsult}-result`;
const versionPair = (key: string) => objectSchema({ [key]: text, version: text }, [key, 'version']);

function versionPairs<K extends string>(value: unknown, key: K, invalid: string, duplicate: string): ({ [P in K]: string } & { version: string })[] {
  const list = value === undefined ? [] : value;
  if (!Array.isArray(list) || list.length > 4 || !list.every((item) => isObject(item) && nonBlank(item[key]) && nonBlank(item.version))) fail(invalid);
  const pairs = (list as Data[]).map((item) => ({ [key]: (item[key] as string).trim(), version: (item.version as string).trim() })) as ({ [P in K]: string } & { version: string })[];
  if (new Set(pairs.map((p) => `${p[key]}\u0000${p.version}`)).size !== pairs.length) fail(duplicate);
  return pairs;
}

function textList(value: unknown, code: string): string[] {
  if (!Array.isArray(value) || !value.every(nonBlank)) fail(code);
  return (value as string[]).map((v) => v.trim());
}

/** One consultation of a skill, pinned to its version: the question, the references and the skill's method; it grants no authority. */
function consultationOf(skill: ProfessionalSkillPackage, skillId: string, question: string, knowledge: Consultation['sourceReferences'], objects: Consultation['objectVersionReferences']): Consultation {
  const contract = skill.executableContract;
  return {
    schemaVersion: 1,
    question,
    skillPin: { skillId, version: skill.manifest.version, contentHash: skill.contentHash },
    sourceReferences: knowledge,
    objectVersionReferences: objects,
    method: {
      instructions: skill.instructions,
      minimumInput: contract?.minimumInput ?? [],
      expectedOutput: contract ? { kind: contract.output.kind, requiredFields: contract.output.requiredFields } : null,
      qualityChecks: skill.manifest.qualityChecks,
      limitations: contract?.limitations ?? [],
      recommendedFactReads: skill.consultationPolicy.recommendedFactReads,
      fallback: skill.consultationPolicy.fallback,
    },
    executionAuthority: 'none',
  };
}

/** The four guidance tools of one turn, sharing its selection and consultation session. */
export function createGuidanceTools(parts: GuidanceToolParts = {}): AgentTool[] {
  const skills = parts.skills ?? builtInSkills;
  const session = parts.session ?? new ProfessionalConsultationSession();
  const selection = parts.selection ?? create_guidance_package_selection();
  const entries = () => list_guidance_entries(skills);
  const entryOf = (reference: string): GuidanceEntry | undefined => entries().find((e) => e.reference === reference);
  let consultations = 0;

  const catalog: AgentTool = {
    definition: { name: 'read_professional_guidance_catalog', description: 'The registered professional knowledge and skill packages; advisory only, the main brain selects what to read.', parameters: objectSchema({}, []) },
    async execute() {
      return {
        readOnly: true,
        selectionOwnedByMainBrain: true,
        maximumKnowledgePackageReads: guidanceSelectionLimits.maximumKnowledgePackages,
        maximumSkillPackageReads: guidanceSelectionLimits.maximumSkillPackages,
        entries: entries().map(guidance_catalog_entry),
      };
    },
  };

  const packages: AgentTool = {
    definition: {
      name: 'read_professional_guidance_packages',
      description: 'The full content of 1 to 4 catalogue packages; at most two knowledge and two skill packages a turn, the second of a kind with a stated reason.',
      parameters: objectSchema({ references: { type: 'array', minItems: 1, maxItems: 4, items: text }, secondPackageReason: text }, ['references']),
    },
    async execute(args) {
      const references = read_guidance_reference_list(args, 'references');
      const found = references.map(entryOf);
      if (found.some((e) => !e)) fail(`${kGuidance}-reference-unavailable`);
      const reason = isObject(args) ? args.secondPackageReason : undefined;
      const chosen = found as GuidanceEntry[];
      selection.recordPackages({
        knowledgeReferences: chosen.filter((e) => e.kind === 'knowledge').map((e) => e.reference),
        skillIds: chosen.flatMap((e) => (e.kind === 'skill' ? [e.skill.manifest.id] : [])),
        secondPackageReason: typeof reason === 'string' ? reason : undefined,
      });
      return {
        readOnly: true,
        selectionOwnedByMainBrain: true,
        ...(nonBlank(reason) ? { consultationSelection: { secondPackageReason: reason.trim() } } : {}),
        selectedPackages: selection.snapshot(),
        packages: chosen.map(guidance_package),
      };
    },
  };

  const consult: AgentTool = {
    definition: {
      name: 'consult_professional_skill',
      description: 'A bounded read-only consultation of one skill whose package was read this turn, pinned to its version; it grants no authority to act.',
      parameters: objectSchema(
        {
          skillId: text,
          question: { type: 'string', minLength: 1, maxLength: 2000 },
          knowledgeReferences: { type: 'array', maxItems: 4, items: versionPair('reference') },
          objectVersionReferences: { type: 'array', maxItems: 4, items: versionPair('objectId') },
          secondSkillReason: text,
        },
        ['skillId', 'question'],
      ),
    },
    async execute(raw) {
      const args = isObject(raw) ? raw : {};
      if (!nonBlank(args.skillId)) fail(`${kConsult}-invalid-skill-id`);
      const question = typeof args.question === 'string' ? args.question.trim() : '';
      if (question === '' || question.length > 2000) fail(`${kConsult}-invalid-question`);
      const knowledge = versionPairs(args.knowledgeReferences, 'reference', `${kConsult}-invalid-knowledge-references`, `${kConsult}-duplicate-knowledge-reference`);
      const objects = versionPairs(args.objectVersionReferences, 'objectId', `${kConsult}-invalid-object-version-references`, `${kConsult}-duplicate-object-version-reference`);
      const skillId = (args.skillId as string).trim();
      const entry = entryOf(`skill:${skillId}`);
      if (!entry || entry.kind !== 'skill') return fail(`${kConsult}-skill-unavailable`);
      if (!selection.hasSkillId(skillId)) fail(`${kConsult}-skill-package-not-read`);
      if (consultations >= 2) fail(`${kConsult}-limit-exceeded`);
      const reason = args.secondSkillReason;
      if (consultations === 1) {
        if (reason === undefined) fail(`${kConsult}-second-skill-reason-required`);
        if (!nonBlank(reason)) fail(`${kConsult}-invalid-second-skill-reason`);
      } else if (reason !== undefined) fail(`${kConsult}-second-skill-reason-unexpected`);
      const sources = list_knowledge_sources();
      for (const ref of knowledge) {
        if (!sources.some((s) => s.status === 'active' && s.reference === ref.reference && s.version === ref.version)) fail(`${kConsult}-knowledge-reference-unavailable`);
        if (!selection.hasKnowledgeReference(ref.reference)) fail(`${kConsult}-knowledge-package-not-read`);
      }
      consultations += 1;
      const consultation = consultationOf(entry.skill, skillId, question, knowledge, objects);
      const consultationId = session.register(consultation);
      return {
        readOnly: true,
        consultationNumber: consultations,
        ...(consultations === 2 ? { secondSkillReason: (reason as string).trim() } : {}),
        consultationId,
        consultation,
        resultContract: {
          schemaVersion: 1,
          fields: ['skillPin', 'facts', 'advice', 'assumptions', 'acceptanceCriteria', 'sourceReferences', 'objectVersionReferences', 'executionAuthority'],
          executionAuthority: 'none',
        },
      };
    },
  };

  const record: AgentTool = {
    definition: {
      name: 'record_professional_consultation_result',
      description: 'Records the main brain’s own conclusion from one consultation of this turn; nothing is written to project memory or the canvas.',
      parameters: objectSchema(
        { consultationId: text, facts: { type: 'array', items: text }, advice: { type: 'array', items: text }, assumptions: { type: 'array', items: text }, acceptanceCriteria: { type: 'array', items: text } },
        ['consultationId', 'facts', 'advice', 'assumptions', 'acceptanceCriteria'],
      ),
    },
    async execute(args) {
      if (!isObject(args)) fail(`${kResult}-invalid-arguments`);
      const given = args as Data;
      if (!nonBlank(given.consultationId)) fail(`${kResult}-invalid-consultation-id`);
      const facts = textList(given.facts, `${kResult}-invalid-facts`);
      const advice = textList(given.advice, `${kResult}-invalid-advice`);
      const assumptions = textList(given.assumptions, `${kResult}-invalid-assumptions`);
      const acceptanceCriteria = textList(given.acceptanceCriteria, `${kResult}-invalid-acceptance-criteria`);
      const id = (given.consultationId as string).trim();
      const consultation = session.consultation(id);
      if (!consultation) return fail(`${kResult}-unavailable`);
      if (session.isRecorded(id)) fail(`${kResult}-already-recorded`);
      const result: Data = {
        schemaVersion: 1,
        skillPin: { ...consultation.skillPin },
        facts,
        advice,
        assumptions,
        acceptanceCriteria,
        sourceReferences: consultation.sourceReferences.map((r) => ({ ...r })),
        objectVersionReferences: consultation.objectVersionReferences.map((r) => ({ ...r })),
        executionAuthority: 'none',
      };
      if (!is_valid_consultation_record({ consultationId: id, result, freshness: 'current', staleObjectVersionReferences: [] })) fail(`${kResult}-invalid-contract`);
      session.record(id, result);
      return { readOnly: true, persistedToProjectMemory: false, result };
    },
  };

  return [catalog, packages, consult, record];
}
