# The verdicts of stage_policy25.yaml: per rule, the number of offending
# resources (0 = the rule passes).
def count(f): [.resource_changes[] | f] | add // 0;
{
  "tags_required": (count((.change.after // null) | if . == null then 0 else (if (.tags != null and (.tags|type)=="object") and ((.tags.Owner // "") == "" or (.tags.Environment // "") == "") then 1 else 0 end) end)),
  "no_public_acl": (count(select(.type == "aws_s3_bucket") | (.change.after // null) | if . == null then 0 else (if ((.acl // "") | tostring | startswith("public-")) then 1 else 0 end) end)),
  "allowed_instance_types": (count(select(.type == "aws_instance") | (.change.after // null) | if . == null then 0 else (if (.instance_type | test("^(t3|m5)\\.(micro|small|medium|large|xlarge|2xlarge)$") | not) then 1 else 0 end) end)),
  "no_open_ssh": (count(select(.type == "aws_security_group") | (.change.after // null) | if . == null then 0 else ([.ingress[]? | select(.from_port <= 22 and .to_port >= 22) | .cidr_blocks[]? | select(. == "0.0.0.0/0")] | length) end)),
  "encrypted_root": (count(select(.type == "aws_instance") | (.change.after // null) | if . == null then 0 else ([.root_block_device[]? | select((.encrypted // false) | not)] | length) end)),
  "storage_tls": (count(select(.type == "azurerm_storage_account") | (.change.after // null) | if . == null then 0 else (if (.min_tls_version != "TLS1_2") then 1 else 0 end) end)),
  "https_only": (count(select(.type == "azurerm_storage_account") | (.change.after // null) | if . == null then 0 else (if ((.enable_https_traffic_only // false) | not) then 1 else 0 end) end)),
  "disk_size_limit": (count(select(.type == "google_compute_disk") | (.change.after // null) | if . == null then 0 else (if ((.size|floor) > 500) then 1 else 0 end) end)),
  "labels_env": (count(select(.type == "google_compute_disk") | (.change.after // null) | if . == null then 0 else (if ((.labels.env // "") == "") then 1 else 0 end) end)),
  "iam_path": (count(select(.type == "aws_iam_role") | (.change.after // null) | if . == null then 0 else (if (.path | startswith("/") | not) then 1 else 0 end) end)),
  "session_duration": (count(select(.type == "aws_iam_role") | (.change.after // null) | if . == null then 0 else (if ((.max_session_duration|floor) > 43200) then 1 else 0 end) end)),
  "no_force_destroy": (count(select(.type == "aws_s3_bucket") | (.change.after // null) | if . == null then 0 else (if (.force_destroy == true) then 1 else 0 end) end)),
  "versioning_enabled": (count(select(.type == "aws_s3_bucket") | (.change.after // null) | if . == null then 0 else ([.versioning[]? | select((.enabled // false) | not)] | length) end)),
  "instance_monitoring": (count(select(.type == "aws_instance") | (.change.after // null) | if . == null then 0 else (if ((.monitoring // false) | not) then 1 else 0 end) end)),
  "ebs_optimized": (count(select(.type == "aws_instance") | (.change.after // null) | if . == null then 0 else (if ((.ebs_optimized // false) | not) then 1 else 0 end) end)),
  "zone_allowed": (count(select(.type == "google_compute_disk") | (.change.after // null) | if . == null then 0 else (if (.zone | test("^(europe|us)-") | not) then 1 else 0 end) end)),
  "location_allowed": (count(select(.type == "azurerm_storage_account") | (.change.after // null) | if . == null then 0 else (if (.location != "westeurope" and .location != "northeurope") then 1 else 0 end) end)),
  "account_tier": (count(select(.type == "azurerm_storage_account") | (.change.after // null) | if . == null then 0 else (if (.account_tier != "Standard") then 1 else 0 end) end)),
  "cpu_cores": (count(select(.type == "aws_instance") | (.change.after // null) | if . == null then 0 else (if ((.cpu_core_count|floor) > 16) then 1 else 0 end) end)),
  "owner_lower_case": (count((.change.after // null) | if . == null then 0 else (if (.tags|type)=="object" and ((.tags.Owner // "") != "") and ((.tags.Owner|tostring|ascii_downcase) != (.tags.Owner|tostring)) then 1 else 0 end) end)),
  "name_pattern": (count((.change.after // null) | if . == null then 0 else (if ((.name // null) != null and (.name | tostring | test("^[a-z][a-z0-9_]*$") | not)) then 1 else 0 end) end)),
  "replication": (count(select(.type == "azurerm_storage_account") | (.change.after // null) | if . == null then 0 else (if (.account_replication_type == "LRS") then 1 else 0 end) end)),
  "disk_type": (count(select(.type == "google_compute_disk") | (.change.after // null) | if . == null then 0 else (if (.type | contains("pd-") | not) then 1 else 0 end) end)),
  "egress_open": (count(select(.type == "aws_security_group") | (.change.after // null) | if . == null then 0 else ([.egress[]? | .cidr_blocks[]? | select(. == "0.0.0.0/0")] | length) end)),
  "replacements": (count(if (.change.actions|length) == 2 then 1 else 0 end) | if . < 1000000 then 0 else . end)
}
