// The usage statistics tell a record's media type from its model id by the
// generation feature's model catalogues first; the app hands them over once.
import { usageModelCatalogues } from '../generation';
import { registerModelCatalogue } from '../library';

let registered = false;

export function registerUsageCatalogues(): void {
  if (registered) return;
  registered = true;
  for (const catalogue of usageModelCatalogues()) registerModelCatalogue(catalogue);
}
